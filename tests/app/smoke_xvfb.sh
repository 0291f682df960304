#!/usr/bin/env bash
# The real program on a virtual X display: its window appears with the measured clock in the
# caption, centred, at its fixed client size; Alt+B runs the bandwidth graph to its end; with
# "Graph Real Time" unticked, the latency graph shows nothing but the gauge until it ends, and a
# click on a disabled button while it runs starts nothing afterwards; a close request from
# outside ends the program with status 0.
# Usage: smoke_xvfb.sh VEMRA CLOSE_WINDOW_HELPER PROBE_HELPER
# Exits with 77 (skipped) when a tool it needs is missing.
set -uo pipefail

vemra=$1
closer=$2
probe=$3

source "$(dirname "$0")/xvfb_support.sh"
require_tools Xvfb xdotool xwininfo xprop

# Red, green and blue of one pixel of the window, as "r,g,b" from 0 to 255.
pixel() {
    "$probe" "$window" "$1,$2"
}

# Result fields by their left and top edges: average and max/min on the right, and on the
# left the overhead's, which the latency graph blanks and never writes.
avg_field="330,384"
minmax_field="330,408"
result_field="8,408"
# The inside of a result field, within its sunken edge.
inside() {
    echo "$(($(cut -d, -f1 <<<"$1") + 4)),$(($(cut -d, -f2 <<<"$1") + 4)),294,13"
}

start_xvfb 1024x768x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
suppress_x11_leaks
QT_QPA_PLATFORM=xcb "$vemra" >"$work/vemra.log" 2>&1 &
app_pid=$!

# The caption is complete once the calibration (about a second) has run; a window that is
# not mapped yet could not take the keyboard focus.
caption='^Memory Latency and Bandwidth Tests \(Version 0\.61\), CPU Clockspeed: [0-9][^ ]* MHz$'
window=""
wait_for 200 find_window "$caption" || fail "no window \"$caption\" within 20 s"
echo "window $window: $(xdotool getwindowname "$window")"

# Client size and place: fixed at 635 x 454, centred on the 1024 x 768 screen.
info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
height=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
left=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
if [ "$width" != 635 ] || [ "$height" != 454 ]; then
    fail "client size ${width}x$height, not 635x454"
fi
((left >= 193 && left <= 195 && top >= 156 && top <= 158)) || fail "window at $left,$top, not centred"
# No resizing: the size hints give the same smallest and largest size.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
if ! grep -q 'minimum size: 635 by 454' <<<"$hints" ||
    ! grep -q 'maximum size: 635 by 454' <<<"$hints"; then
    fail "size hints allow resizing: $hints"
fi

# The gauge along the bottom edge is black before any test and red to its right end once one
# has finished.
gauge_is() { [ "$(pixel 630 446)" = "$1" ]; }
wait_for 50 gauge_is 0,0,0 || fail "gauge not black at start: $(pixel 10 446)"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool key alt+b
wait_for 900 gauge_is 255,0,0 || fail "Alt+B: the bandwidth graph did not finish within 90 s"

# "Graph Real Time" unticked: until the latency graph ends, only the gauge changes on screen;
# the chart and the Avg and Max fields wait for the end. The probe reads, in one go, the gauge
# near its left end and at its right end and the inside of the two fields. The graph does not
# answer the user meanwhile: a click on the disabled "Measure Overhead" while it runs must not
# start a measurement once it has ended.
xdotool mousemove --window "$window" 31 360 click 1
sleep 0.3
# One probe answers every reading, so a reading costs a millisecond rather than a process.
coproc probe_job { "$probe" "$window" -; }
probe_pid=$probe_job_PID
items="20,446 630,446 $(inside $avg_field) $(inside $minmax_field) $(inside $result_field)"
read_window() {
    echo "$items" >&"${probe_job[1]}"
    read -r start end avg minmax result <&"${probe_job[0]}" || fail "cannot read the window"
}
# Both clicks go out at once: the graph starts on the first and runs inside its handler, so
# the second waits in the queue until the graph has ended.
xdotool mousemove --window "$window" 85 19 click 1 mousemove --window "$window" 544 20 click 1
# Watched for 30 s rather than a count of readings: beside another test the window may take
# seconds to answer, while the readings come faster.
started=0
deadline=$((SECONDS + 30))
while [ "$started" = 0 ] && [ "$SECONDS" -lt "$deadline" ]; do
    read_window
    [ "$end" = 0,0,0 ] && started=1
done
[ "$started" = 1 ] || fail "a click on Graph Memory Latency did not start the graph"
mid_run=0
finished=0
started_after="a click made during the latency graph started a measurement after it"
for ((i = 0; i < 60000; i++)); do
    read_window
    [ "$result" = blank ] || fail "$started_after"
    if [ "$end" = 255,0,0 ] && [ "$minmax" = ink ]; then
        finished=1
        break
    fi
    if [ "$start" = 255,0,0 ] && [ "$end" = 0,0,0 ]; then
        mid_run=$((mid_run + 1))
        [ "$avg" = blank ] && [ "$minmax" = blank ] ||
            fail "unticked Graph Real Time: the latency graph's results show before its end"
    fi
done
exec {probe_job[1]}>&-
wait "$probe_pid"
probe_pid=""
[ "$finished" = 1 ] || fail "the latency graph did not finish"
[ "$mid_run" -gt 0 ] || fail "the latency graph ended before it could be watched"
echo "latency graph unticked: read $mid_run times while it ran, results only at its end"

for ((i = 0; i < 30; i++)); do
    read -r end result < <("$probe" "$window" 630,446 "$(inside $result_field)")
    [ "$end" = 255,0,0 ] && [ "$result" = blank ] || fail "$started_after"
    sleep 0.1
done
echo "latency graph: the click made while it ran started nothing"

# A close request, as from the close box: the program ends by itself, successfully.
close_and_expect_exit "$closer"
echo "ok"
