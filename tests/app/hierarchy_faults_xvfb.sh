#!/usr/bin/env bash
# The Memory Hierarchy window's saving, on a virtual X display: before any run there is
# nothing to save and no save dialog opens; a run of one sweep keeps the results of the
# other, which still saves complete and reads back; a name typed without an extension gets
# the chosen filter's; and a save dialog shown /proc/ keeps the window answering (reading
# /proc/kmsg to tell its type would block it for good; only root may read that file, so
# run as a normal user this part cannot fail).
# Usage: hierarchy_faults_xvfb.sh VEMRA CLOSE_WINDOW_HELPER
# Exits with 77 (skipped) when a tool it needs is missing.
set -uo pipefail

vemra=$1
closer=$2

source "$(dirname "$0")/xvfb_support.sh"
require_tools Xvfb xdotool jq

start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
suppress_x11_leaks
QT_QPA_PLATFORM=xcb "$vemra" --hierarchy >"$work/vemra.log" 2>&1 &
app_pid=$!

window=""
wait_for 200 find_window '^Memory Hierarchy$' || fail "no \"Memory Hierarchy\" window within 20 s"
caption() { xdotool getwindowname "$window" 2>/dev/null; }
idle() { [ "$(caption)" = "Memory Hierarchy" ]; }
measuring() { caption | grep -q '^Memory Hierarchy - measuring'; }
dialog=""
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
}
no_dialog() { ! find_dialog "$1"; }
field() {
    xdotool windowfocus --sync "$window"
    xdotool key "$1" ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Tab
}
run_to_end() {
    xdotool windowfocus --sync "$window"
    xdotool key alt+s
    wait_for 300 measuring || fail "$1 did not start: caption \"$(caption)\""
    wait_for 1800 idle || fail "$1 did not end within 3 minutes: \"$(caption)\""
}
# Saves through the dialog of key $1 (caption $3), typing $2; the file written is $4.
save_as() {
    xdotool windowfocus --sync "$window"
    xdotool key "$1"
    wait_for 100 find_dialog "$3" || fail "no dialog \"$3\" after $1"
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 10 "$2"
    xdotool key Return
    wait_for 100 test -s "$4" || fail "$4 not written"
    wait_for 100 no_dialog "$3" || fail "dialog \"$3\" still open"
}

# The window opens on the summary; the sweeps are the next tab.
xdotool windowfocus --sync "$window"
xdotool key ctrl+Tab
# Nothing measured yet: the save keys open nothing.
xdotool key alt+l
sleep 1
no_dialog '^Save the latency sweep$' || fail "a save dialog opened before anything was measured"

# Both sweeps, small; then the latency sweep alone (the bandwidth sweep's box unticked).
field alt+m 64K
field alt+r 2
field alt+h 1
run_to_end "the run of both sweeps"
xdotool key alt+w
run_to_end "the latency run"
save_as alt+b "$work/kept" '^Save the bandwidth sweep$' "$work/kept.json"
jq -e '.test == "bandwidth-sweep" and .complete == true and (.points | length) > 0' \
    "$work/kept.json" >/dev/null || fail "the bandwidth sweep was not kept: $(head -c 300 "$work/kept.json")"

# /proc/ in the save dialog: the window still answers, and Escape (the completion list's,
# then the dialog's) closes the dialog.
xdotool windowfocus --sync "$window"
xdotool key alt+l
wait_for 100 find_dialog '^Save the latency sweep$' || fail "no save dialog after Alt+L"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 /proc/
sleep 2
for _ in 1 2 3; do
    find_dialog '^Save the latency sweep$' || break
    xdotool key --window "$dialog" Escape
    sleep 0.5
done
wait_for 50 no_dialog '^Save the latency sweep$' ||
    fail "the save dialog stopped answering once it was shown /proc/"

close_and_expect_exit "$closer"
echo "ok: no dialog before a run, $(jq '.points | length' "$work/kept.json") bandwidth points kept and read back, /proc/ did not hang the dialog"
