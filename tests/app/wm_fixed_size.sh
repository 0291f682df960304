#!/usr/bin/env bash
# The window under a real window manager (openbox, started here on a virtual display of its
# own): its size is fixed, so the hints it gives offer neither resizing nor maximising, the
# manager allows neither, and trying either way leaves the client area at 635 x 454.
# Usage: wm_fixed_size.sh VEMRA
# Exits with 77 (skipped) when a tool it needs is missing.
set -uo pipefail

vemra=$1

source "$(dirname "$0")/xvfb_support.sh"
require_tools Xvfb openbox xdotool xwininfo xprop
wm_pid=""

# Every check here is told, not only the first that fails.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
fatal() {
    echo "FAIL: $*"
    sed 's/^/  openbox: /' "$work/wm.log" 2>/dev/null
    sed 's/^/  vemra: /' "$work/vemra.log" 2>/dev/null
    exit 1
}

start_xvfb 1024x768x24 || fatal "Xvfb did not start: $(cat "$work/xvfb.log")"

# The manager's usual mouse bindings (Alt with the right button drags a resize, a double click
# on the title maximises), plus keys that ask it to maximise or resize the focused window.
cat >"$work/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="A-F10"><action name="ToggleMaximize"/></keybind>
    <keybind key="A-F8"><action name="Resize"/></keybind>
  </keyboard>
  <mouse>
    <context name="Titlebar">
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="A-Right" action="Drag"><action name="Resize"/></mousebind>
    </context>
  </mouse>
</openbox_config>
EOF
openbox --config-file "$work/rc.xml" >"$work/wm.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 100 wm_running || fatal "openbox did not start"

QT_QPA_PLATFORM=xcb "$vemra" >"$work/vemra.log" 2>&1 &
app_pid=$!
caption='^Memory Latency and Bandwidth Tests \(Version 0\.61\), CPU Clockspeed: [0-9][^ ]* MHz$'
find_window() {
    window=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
window=""
wait_for 200 find_window || fatal "no window \"$caption\" within 20 s"
# The manager has taken the window on once it tells what it allows.
managed() { xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -q '_NET_WM_ACTION_CLOSE'; }
wait_for 50 managed || fatal "openbox did not manage the window"

size() {
    xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}
still_fixed() {
    local what=$1
    sleep 0.5
    local now
    now=$(size)
    [ "$now" = 635x454 ] || fail "$what: the client area is now $now"
    if xprop -id "$window" _NET_WM_STATE | grep -q MAXIMIZED; then
        fail "$what: the window is maximised"
    fi
}

# What the window tells: the same smallest and largest size, and Motif hints that offer neither
# resizing (function 0x2, handles 0x4) nor maximising (function 0x10, button 0x40).
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'minimum size: 635 by 454' <<<"$hints" && grep -q 'maximum size: 635 by 454' <<<"$hints" ||
    fail "size hints allow resizing: $hints"
read -r flags functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS |
    sed -n 's/.*= //p' | tr -d ',')
[ -n "${flags:-}" ] || fail "no Motif hints"
if [ -n "${flags:-}" ]; then
    ((flags & 1)) || fail "Motif hints leave the functions to the manager: flags $flags"
    ((functions & 0x1)) && fail "Motif hints offer all functions: $functions"
    ((functions & 0x2)) && fail "Motif hints offer resizing: functions $functions"
    ((functions & 0x10)) && fail "Motif hints offer maximising: functions $functions"
    ((functions & 0x20)) || fail "Motif hints take the close box away: functions $functions"
    ((decorations & 0x4)) && fail "Motif hints ask for resize handles: decorations $decorations"
    ((decorations & 0x40)) && fail "Motif hints ask for a maximise button: decorations $decorations"
fi

# What the manager allows.
allowed=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
    grep -q "_NET_WM_ACTION_$action\b" <<<"$allowed" && fail "the manager allows $action: $allowed"
done
grep -q '_NET_WM_ACTION_CLOSE' <<<"$allowed" || fail "the manager allows no closing: $allowed"

# Trying: a request for another size, the maximise key, a double click on the title, a drag
# with Alt and the right button, and the resize key with the arrow keys.
[ "$(size)" = 635x454 ] || fail "the client area starts at $(size)"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
xdotool windowsize "$window" 800 600
still_fixed "a request for 800 x 600"
xdotool key alt+F10
still_fixed "the maximise key"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 300)) $((Y - 8)) click --repeat 2 --delay 80 1
still_fixed "a double click on the title bar"
xdotool mousemove $((X + 300)) $((Y + 200)) keydown alt mousedown 3 \
    mousemove $((X + 400)) $((Y + 300)) sleep 0.2 mousemove $((X + 500)) $((Y + 400)) \
    mouseup 3 keyup alt
still_fixed "a drag with Alt and the right button"
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key alt+F8 sleep 0.2 key Right Right Right Down Down Down Return
still_fixed "the resize key with the arrow keys"

kill -0 "$app_pid" 2>/dev/null || fatal "vemra ended during the test"
if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "ok"
