#!/usr/bin/env bash
# What users build and run, built and run as they do:
#  1. scripts/run.sh without a display: the release build it makes (build-release, each source
#     compiled on its own) and its headless run, whose files scripts/check-run-results.sh reads;
#  2. scripts/package.sh: the Debian package, installed with apt-get, its vemra-cli run and its
#     manual page read, then removed again.
# The package is installed only where no vemra package is installed already: one the user
# installed is left alone, and the stage says so.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "== test-release: scripts/run.sh without a display"
results="$PWD/build-release/run-check"
rm -rf "$results"
env -u DISPLAY -u WAYLAND_DISPLAY VEMRA_RESULTS="$results" bash scripts/run.sh
bash scripts/check-run-results.sh "$results"

echo "== test-release: scripts/package.sh"
log=$(bash scripts/package.sh)
echo "$log"
deb=$(sed -n 's/^Debian package: //p' <<<"$log")
[ -f "$deb" ] || { echo "test-release: package.sh named no package" >&2; exit 1; }

if dpkg-query -W -f='${Status}' vemra 2>/dev/null | grep -q "install ok installed"; then
    echo "test-release: a vemra package is installed already; it is left alone and the" \
        "installed package is not tried"
    exit 0
fi

work=$(mktemp -d)
cleanup() {
    rm -rf "$work"
    if dpkg-query -W -f='${Status}' vemra 2>/dev/null | grep -q "install ok installed"; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq vemra >/dev/null
    fi
}
trap cleanup EXIT

echo "== test-release: the package installed"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$(realpath "$deb")" >/dev/null
[ "$(command -v vemra-cli)" = /usr/bin/vemra-cli ] ||
    { echo "test-release: the package put no vemra-cli on the PATH" >&2; exit 1; }
/usr/bin/vemra-cli summary --quick --json "$work/summary.json" >"$work/summary.txt"
[ "$(jq -r '.format, .test, .complete' "$work/summary.json" | paste -sd' ')" = \
    "vemra-result summary true" ] ||
    { echo "test-release: the installed vemra-cli wrote no complete summary" >&2; exit 1; }
grep -q '^Memory ' "$work/summary.txt" ||
    { echo "test-release: the installed vemra-cli printed no Memory row" >&2; exit 1; }
echo "test-release: ok: the installed vemra-cli summary --quick wrote a complete result"
# The page as man shows it, formatted, with the verbs the program has.
page=$(MANPAGER=cat MANWIDTH=100 man vemra-cli 2>/dev/null) ||
    { echo "test-release: man vemra-cli found no page" >&2; exit 1; }
for verb in summary latency-sweep bandwidth-sweep numa fleet compare; do
    grep -q "$verb" <<<"$page" ||
        { echo "test-release: man vemra-cli does not mention $verb" >&2; exit 1; }
done
echo "test-release: ok: man vemra-cli shows the page with every verb"

echo "== test-release: the package removed"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq vemra >/dev/null
if [ -e /usr/bin/vemra-cli ] || [ -e /usr/bin/vemra ]; then
    echo "test-release: removing the package left its programs behind" >&2
    exit 1
fi
echo "test-release: ok: installed, run and removed"
