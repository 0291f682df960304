# What the tests that run the program on a virtual X display share; sourced, after the
# caller has set its own options (set -uo pipefail) and read its arguments.
#
# It makes $work (removed on exit), and on exit ends the processes in $probe_pid, $app_pid,
# $wm_pid and $xvfb_pid that are still running. fail() ends the test with the program's
# output; a caller that collects failures instead defines its own after sourcing this.

# Ends the test as skipped (77) when one of the tools named is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool not found"
            exit 77
        fi
    done
}

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    local pid
    for pid in "${probe_pid:-}" "$app_pid" "${wm_pid:-}" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*"
    if [ -s "$work/vemra.log" ]; then
        sed 's/^/  vemra: /' "$work/vemra.log"
    fi
    exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts Xvfb with a screen of $1 (WxHxDEPTH) and exports its DISPLAY; fails when it does not
# start. Xvfb picks a free display number itself and writes it once it accepts clients, so
# tests running side by side never share one. An X server resets when its last client
# leaves and refuses connections meanwhile, so a program started right after a short-lived
# client (a probe, an xdotool call) could be turned away: this one never resets.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_for 100 grep -qx '[0-9]\+' "$work/display" || return 1
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
    wait_for 100 xdotool getdisplaygeometry >/dev/null 2>&1 || return 1
}

# In a build with the sanitizers, leaks of the X11 desktop libraries are not ours to report.
# The leak checker takes one suppressions file, so ours joins any that is already given.
suppress_x11_leaks() {
    local suppressions="$work/lsan.supp" given
    cat "$(dirname "$0")/smoke_xvfb.supp" >"$suppressions"
    given=$(tr ':' '\n' <<<"${LSAN_OPTIONS:-}" | sed -n 's/^suppressions=//p' | tail -n 1)
    if [ -n "$given" ] && [ -f "$given" ]; then
        cat "$given" >>"$suppressions"
    fi
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions"
    export LSAN_OPTIONS
}

# Sets $window to a visible window whose name matches $1, if there is one yet; fails when the
# program has ended before showing it.
find_window() {
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "vemra ended before its window appeared"
    return 1
}

# Sends $window a close request with the helper $1, as from the close box, and expects the
# program to end by itself, successfully.
close_and_expect_exit() {
    "$1" "$window" || fail "could not send the close request"
    program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
    wait_for 200 program_ended || fail "vemra still running 20 s after the close request"
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ "$status" = 0 ] || fail "vemra ended with status $status"
}
