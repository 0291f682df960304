#!/usr/bin/env bash
# Launch to visible: how long the main window and the Memory Hierarchy window take from the
# start of the program to their first paint on a virtual X display, against two references
# measured in the same run: a bare Qt window (the platform plugin, fonts and a first paint)
# and the one-second calibration of the clock alone, in a fresh process, which the main
# window cannot appear before. Reports medians and the differences; never passes or fails.
#
# Usage: perf_startup.sh BUILD_DIR [RUNS]   (BUILD_DIR holds app/vemra and perf/...)
set -uo pipefail

build=$1
runs=${2:-7}
for tool in Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
probe="$build/perf/startup_probe"
for program in "$probe" "$build/perf/bare_window" "$build/perf/calibration_time" "$build/app/vemra"; do
    [ -x "$program" ] || { echo "missing $program (build the perf targets)" >&2; exit 1; }
done

work=$(mktemp -d)
Xvfb -displayfd 3 -br -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for ((i = 0; i < 100; i++)); do grep -qx '[0-9]\+' "$work/display" && break; sleep 0.1; done
chmod 700 "$work"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Interleaved, so that a busy spell of the machine falls on every kind alike.
for ((r = 1; r <= runs; r++)); do
    "$probe" 'Bare reference window' -- "$build/perf/bare_window" >>"$work/bare" || exit 1
    "$build/perf/calibration_time" >>"$work/calibration"
    "$probe" 'Memory Latency and Bandwidth Tests' -- "$build/app/vemra" >>"$work/main" || exit 1
    "$probe" 'Memory Hierarchy' -- "$build/app/vemra" --hierarchy >>"$work/hierarchy" || exit 1
done

bare=$(cut -d' ' -f2 "$work/bare" | median)
calibration=$(median <"$work/calibration")
main_visible=$(cut -d' ' -f1 "$work/main" | median)
main=$(cut -d' ' -f2 "$work/main" | median)
hierarchy=$(cut -d' ' -f2 "$work/hierarchy" | median)
echo "medians of $runs runs, seconds from launch (visible = mapped, painted = first paint):"
printf '  bare Qt window, painted       %.3f\n' "$bare"
printf '  calibration alone             %.3f\n' "$calibration"
printf '  main window, visible          %.3f\n' "$main_visible"
printf '  main window, painted          %.3f\n' "$main"
printf '  hierarchy window, painted     %.3f\n' "$hierarchy"
awk -v m="$main" -v c="$calibration" -v b="$bare" -v h="$hierarchy" 'BEGIN {
    printf "main window - calibration:    %+.3f s  (ratio %.2f)\n", m - c, m / c
    printf "main window - bare window:    %+.3f s\n", m - b
    printf "hierarchy window - bare:      %+.3f s  (ratio %.2f)\n", h - b, h / b
}'
echo "all runs (visible painted): main: $(tr '\n' ';' <"$work/main") bare: $(tr '\n' ';' <"$work/bare")"
