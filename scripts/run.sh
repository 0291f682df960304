#!/usr/bin/env bash
# Installs what is missing, builds in Release mode and starts the program. Without a
# display it runs the headless equivalent instead: a latency graph and a bandwidth graph
# through vemra-cli, with their reports, chart pictures and points in one folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The "release" preset of CMakePresets.json: the program alone, in build-release.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build-release/app/vemra "$@"
fi

out="${VEMRA_RESULTS:-$PWD/results/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$out"
echo "No display found: running the tests headless with vemra-cli instead."
build-release/app/vemra-cli info | tee "$out/info.txt"
echo "== Latency graph"
build-release/app/vemra-cli latency-graph --report "$out/latency-report.txt" \
    --chart "$out/latency-chart.png" --csv "$out/latency-points.csv"
echo "== Bandwidth graph"
build-release/app/vemra-cli bandwidth --report "$out/bandwidth-report.txt" \
    --chart "$out/bandwidth-chart.png" --csv "$out/bandwidth-points.csv"
echo "Results are in $out"
