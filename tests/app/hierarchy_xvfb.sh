#!/usr/bin/env bash
# The Memory Hierarchy window on a virtual X display, used as a person would: a sweep to
# 1 MiB whose points appear while it runs, a second run stopped part-way, the results saved
# as JSON and PNG through the file dialog, saved runs loaded back beside the live one, and
# a close request during a third run that ends the program with status 0. The saved files are checked here;
# the screenshots (kept in $VEMRA_SCREENSHOTS when set) are for looking at.
# Usage: hierarchy_xvfb.sh VEMRA CLOSE_WINDOW_HELPER
# Exits with 77 (skipped) when a tool it needs is missing.
set -uo pipefail

vemra=$1
closer=$2

source "$(dirname "$0")/xvfb_support.sh"
require_tools Xvfb xdotool import convert identify compare jq

shots=${VEMRA_SCREENSHOTS:-$work/shots}
mkdir -p "$shots"

shot() { import -window "$window" "$shots/$1.png" 2>/dev/null; }

start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
suppress_x11_leaks
QT_QPA_PLATFORM=xcb "$vemra" --hierarchy >"$work/vemra.log" 2>&1 &
app_pid=$!

window=""
wait_for 200 find_window '^Memory Hierarchy$' || fail "no \"Memory Hierarchy\" window within 20 s"
caption() { xdotool getwindowname "$window" 2>/dev/null; }
idle() { [ "$(caption)" = "Memory Hierarchy" ]; }
# While a run goes on the caption says what is measured and how many points are in.
points_so_far() { caption | sed -n 's/^Memory Hierarchy - measuring \(.*\), \([0-9]\+\) points so far$/\2/p'; }
measuring() { [ -n "$(points_so_far)" ]; }
latency_points_at_least() {
    local n
    n=$(points_so_far)
    [ -n "$n" ] && [ "$n" -ge "$1" ] && caption | grep -q 'measuring latency'
}

xdotool windowfocus --sync "$window" || fail "cannot focus the window"
# The window opens on the summary; the sweeps are the next tab.
xdotool key ctrl+Tab
shot start

# The maximum size: its label's key selects the field.
xdotool key alt+m ctrl+a
xdotool type --delay 20 1M
xdotool key Tab

# Run 1: points appear before the run ends.
xdotool key alt+s
wait_for 300 measuring || fail "the run did not start: caption \"$(caption)\""
seen_points=0
during_run() {
    local n
    n=$(points_so_far)
    [ -n "$n" ] && [ "$n" -ge 5 ] && seen_points=$n
}
wait_for 600 during_run || fail "no points while the sweep ran: caption \"$(caption)\""
shot running
echo "points while running: $seen_points ($(caption))"
wait_for 3000 idle || fail "the sweep to 1M did not end within 5 minutes: \"$(caption)\""
shot finished

# Saving through the file dialog: its name field has the focus.
save_as() {
    local key=$1 path=$2 dialog=""
    xdotool windowfocus --sync "$window"
    xdotool key "$key"
    find_dialog() {
        dialog=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$dialog" ]
    }
    wait_for 100 find_dialog "$3" || fail "no dialog \"$3\" after $key"
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 10 "$path"
    xdotool key Return
    wait_for 100 test -s "$path" || fail "$path not written"
    dialog_gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
    wait_for 100 dialog_gone "$3" || fail "dialog \"$3\" still open"
}
save_as alt+l "$work/run1.json" '^Save the latency sweep$'
save_as alt+l "$work/latency.png" '^Save the latency sweep$'
save_as alt+b "$work/bandwidth.json" '^Save the bandwidth sweep$'

# Run 2, stopped a few points into the latency sweep.
xdotool windowfocus --sync "$window"
xdotool key alt+s
wait_for 600 latency_points_at_least 3 || fail "run 2 did not measure 3 points: \"$(caption)\""
xdotool key alt+o
wait_for 100 idle || fail "Stop did not end the run within 10 s: \"$(caption)\""
shot stopped
save_as alt+l "$work/stopped.json" '^Save the latency sweep$'

# The first run's files loaded back: dashed beside the live run, with the comparison.
shot before-compare
xdotool windowfocus --sync "$window"
xdotool key alt+c
dialog=""
find_open() {
    dialog=$(xdotool search --onlyvisible --name '^Compare with saved runs$' 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
}
wait_for 100 find_open || fail "no dialog to open saved runs"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 10 "\"$work/run1.json\" \"$work/bandwidth.json\""
xdotool key Return
open_gone() { ! find_open; }
wait_for 100 open_gone || fail "the open dialog is still there"
sleep 0.5
shot compare
changed=$(compare -metric AE "$shots/before-compare.png" "$shots/compare.png" null: 2>&1)
[ "${changed%% *}" -gt 2000 ] 2>/dev/null || fail "loading saved runs changed nothing on screen ($changed pixels)"

# A close request, as from the close box, while a third run is under way: the run stops after
# its point, and the program ends by itself, successfully (and, built with the sanitizers,
# without a leak).
xdotool windowfocus --sync "$window"
xdotool key alt+s
wait_for 600 measuring || fail "run 3 did not start: caption \"$(caption)\""
close_and_expect_exit "$closer"

# The files.
check() {
    local file=$1 filter=$2
    jq -e "$filter" "$file" >/dev/null || fail "$(basename "$file"): not $filter"
}
check "$work/run1.json" '.format == "vemra-result" and .format_version == 2 and .test == "latency-sweep"'
check "$work/run1.json" '.complete == true and .settings.max_bytes == 1048576'
# 4K to 1M at four points an octave.
check "$work/run1.json" '(.points | length) == 33 and all(.points[]; .ns > 0 and .bytes <= 1048576 and (.samples | length) > 0)'
check "$work/bandwidth.json" '.test == "bandwidth-sweep" and .complete == true and (.points | length) > 0'
check "$work/stopped.json" '.test == "latency-sweep" and .complete == false'
check "$work/stopped.json" '(.points | length) >= 3 and (.points | length) < 33'
size=$(identify -format '%m %w %h' "$work/latency.png") || fail "latency.png is not a picture"
read -r format width height <<<"$size"
[ "$format" = PNG ] || fail "latency.png is $format"
((width >= 1200 && height >= 300)) || fail "latency.png is only ${width}x$height (drawn at twice the pixels?)"
colours=$(convert "$work/latency.png" -format %k info:)
((colours > 50)) || fail "latency.png has only $colours colours"
echo "ok: run1 $(jq '.points | length' "$work/run1.json") points, stopped after $(jq '.points | length' "$work/stopped.json"), png ${width}x$height"
