#!/usr/bin/env bash
# Installs what is missing, builds in Release mode and starts the program, as the user who
# runs it: the window and every file it writes belong to that user, and sudo is asked for
# only when install-deps.sh has packages or locales to install. Without a display it runs the
# headless equivalent instead: the machine in one table first (vemra-cli summary), then a
# latency graph and a bandwidth graph, with their reports, chart pictures and points in one
# folder.
#
# VEMRA_BUILD_DIR=DIR starts the program already built in DIR (DIR/app/vemra and
# DIR/app/vemra-cli) without installing or building anything; VEMRA_RESULTS=DIR is the
# headless run's folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "Note: started through sudo, so the program runs as root and what it saves belongs" \
        "to root. 'bash scripts/run.sh' as $SUDO_USER asks for sudo itself, only to install" \
        "missing packages." >&2
fi

build=${VEMRA_BUILD_DIR:-}
if [ -z "$build" ]; then
    bash scripts/install-deps.sh
    # A folder left by an earlier run as root cannot be built into by a user.
    if [ -e build-release ] && ! [ -w build-release ]; then
        echo "build-release belongs to $(stat -c %U build-release) (an earlier run with sudo?);" \
            "give it back with: sudo chown -R $(id -un) build-release" >&2
        exit 1
    fi
    # The "release" preset of CMakePresets.json: the program alone, in build-release.
    cmake --preset release >/dev/null
    cmake --build --preset release -j"$(nproc)"
    build=build-release
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/app/vemra" "$@"
fi

out="${VEMRA_RESULTS:-$PWD/results/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$out"
echo "No display found: running the tests headless with vemra-cli instead."
"$build/app/vemra-cli" info | tee "$out/info.txt"
echo "== The machine in one table"
"$build/app/vemra-cli" summary --json "$out/summary.json" \
    --chart "$out/summary.png" | tee "$out/summary.txt"
echo "== Latency graph"
"$build/app/vemra-cli" latency-graph --report "$out/latency-report.txt" \
    --chart "$out/latency-chart.png" --csv "$out/latency-points.csv"
echo "== Bandwidth graph"
"$build/app/vemra-cli" bandwidth --report "$out/bandwidth-report.txt" \
    --chart "$out/bandwidth-chart.png" --csv "$out/bandwidth-points.csv"
echo "Results are in $out"
