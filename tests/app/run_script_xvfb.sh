#!/usr/bin/env bash
# The start script as a normal user, which is how the README starts the program: it asks for
# no sudo when everything is installed, starts the window as that user on a virtual X
# display, and without a display writes the headless run's folder as that user. Run by root
# (as CI does), the script is run as VEMRA_TEST_USER (cloudsdk unless set); run by a normal
# user, as that user. The build is not repeated: VEMRA_BUILD_DIR points the script at a
# folder holding the program under test and a stand-in for vemra-cli, which writes the files
# the headless run asks for without measuring.
# Usage: run_script_xvfb.sh SOURCE_DIR VEMRA
# Exits with 77 (skipped) when a tool or the user is missing.
set -uo pipefail

source_dir=$1
vemra=$2

source "$(dirname "$0")/xvfb_support.sh"
require_tools Xvfb xdotool runuser
chmod 755 "$work"

as_user() { "$@"; }
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    user=${VEMRA_TEST_USER:-cloudsdk}
    if ! id -u "$user" >/dev/null 2>&1 || [ "$(id -u "$user")" -eq 0 ]; then
        echo "SKIP: no normal user \"$user\" to run the script as"
        exit 77
    fi
    as_user() { runuser -u "$user" -- "$@"; }
fi
uid=$(id -u "$user")
if ! as_user test -r "$source_dir/scripts/run.sh" -a -x "$vemra"; then
    echo "SKIP: $user cannot read the sources or the program under test"
    exit 77
fi

# What the user owns: a home for the results, and the build folder the script is pointed at.
home="$work/home"
build="$work/build"
mkdir -p "$home" "$build/app"
ln -s "$(readlink -f "$vemra")" "$build/app/vemra"
cat >"$build/app/vemra-cli" <<'STUB'
#!/usr/bin/env bash
# Writes every file named after an option ending in the file's name, and says who it is.
echo "stand-in vemra-cli $1 as uid $(id -u)"
while [ $# -gt 0 ]; do
    case $1 in --report | --chart | --csv | --json) echo "$1 from uid $(id -u)" >"$2"; shift ;; esac
    shift
done
STUB
chmod 755 "$build/app/vemra-cli"
chown -R "$user" "$home" "$build" 2>/dev/null

# Whatever asks for sudo is found first on the path, and says so.
fake="$work/fake-sudo"
mkdir -p "$fake"
printf '#!/bin/sh\necho "sudo $*" >>%s/sudo-calls\nexit 1\n' "$work" >"$fake/sudo"
chmod 755 "$fake/sudo"
touch "$work/sudo-calls"
chmod 666 "$work/sudo-calls"

# 1. The packages are all there: installing what is missing asks for nothing.
as_user env PATH="$fake:$PATH" bash "$source_dir/scripts/install-deps.sh" >"$work/deps.log" 2>&1 ||
    fail "install-deps.sh failed as $user: $(cat "$work/deps.log")"
[ ! -s "$work/sudo-calls" ] || fail "install-deps.sh asked for sudo with everything installed: $(cat "$work/sudo-calls")"

# 2. Without a display: the headless run's files, all the user's.
as_user env -u DISPLAY -u WAYLAND_DISPLAY PATH="$fake:$PATH" HOME="$home" \
    VEMRA_BUILD_DIR="$build" VEMRA_RESULTS="$home/results" \
    bash "$source_dir/scripts/run.sh" >"$work/headless.log" 2>&1 ||
    fail "run.sh without a display failed: $(cat "$work/headless.log")"
grep -q "No display found" "$work/headless.log" || fail "no word of the headless run: $(cat "$work/headless.log")"
files=$(find "$home/results" -type f | wc -l)
((files == 10)) || fail "the headless run wrote $files files, not 10: $(ls "$home/results")"
first=$(grep -m2 "^stand-in vemra-cli" "$work/headless.log" | tail -1)
[[ $first == "stand-in vemra-cli summary "* ]] || fail "the summary is not the first test: $first"
foreign=$(find "$home/results" ! -uid "$uid")
[ -z "$foreign" ] || fail "not $user's: $foreign"
grep -q "from uid $uid" "$home/results/latency-report.txt" || fail "vemra-cli did not run as $user"

# 3. With a display: the window, its process the user's.
start_xvfb 1024x768x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
suppress_x11_leaks
as_user env DISPLAY="$DISPLAY" LSAN_OPTIONS="${LSAN_OPTIONS:-}" QT_QPA_PLATFORM=xcb \
    PATH="$fake:$PATH" HOME="$home" VEMRA_BUILD_DIR="$build" \
    bash "$source_dir/scripts/run.sh" --hierarchy >"$work/vemra.log" 2>&1 &
app_pid=$!
window=""
wait_for 200 find_window '^Memory Hierarchy$' || fail "no window within 20 s"
pid=$(xdotool getwindowpid "$window") || fail "the window gives no process id"
owner=$(stat -c %u "/proc/$pid")
[ "$owner" = "$uid" ] || fail "the window runs as uid $owner, not $user ($uid)"
[ ! -s "$work/sudo-calls" ] || fail "run.sh asked for sudo: $(cat "$work/sudo-calls")"
kill "$pid"
wait "$app_pid" 2>/dev/null
app_pid=""
echo "ok: install-deps and run.sh as $user (uid $uid): no sudo, $files headless files and the window (pid $pid) are the user's"
