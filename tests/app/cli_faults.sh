#!/bin/bash
# vemra-cli as a process under hostile surroundings: a full, closed or abandoned stdout, a
# platform plugin that cannot start, too few file descriptors. Each case gives one line on
# stderr and the exit code that says what happened; files are still written.
# Usage: cli_faults.sh VEMRA_CLI RESULT_FOLDER [sanitized]
# (the folder holds overhead.json and latency-sweep.json; "sanitized" leaves out the case of
# too few descriptors, which the sanitizers' own start-up needs)
set -u
cli=$(realpath "$1")
results=$(realpath "$2")
sanitized=${3:-}
work=$(mktemp -d /tmp/vemra-cli-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
small="$results/overhead.json"
large="$results/latency-sweep.json" # its comparison is larger than any stdout buffer

# check NAME EXPECTED_CODE STDERR_PATTERN: the last command's code and its one line of stderr
# (none at all for an empty pattern).
check() {
    local name=$1 expected=$2 pattern=$3 lines
    lines=$(wc -l <err)
    if [ -z "$pattern" ] && [ "$code" = "$expected" ] && [ "$lines" = 0 ]; then
        echo "ok   $name"
        return
    fi
    if [ "$code" != "$expected" ] || [ "$lines" != 1 ] || [ -z "$pattern" ] ||
        ! grep -qE -- "$pattern" err; then
        echo "FAIL $name: exit $code (expected $expected), $lines lines of stderr:"
        sed 's/^/    /' err
        failed=1
    else
        echo "ok   $name: $(cat err)"
    fi
}

"$cli" compare "$small" "$small" >/dev/full 2>err; code=$?
check "table on a full stdout" 1 '^vemra-cli: cannot write to standard output: No space left on device$'

"$cli" compare "$large" "$large" --json - >/dev/full 2>err; code=$?
check "--json - on a full stdout" 1 '^vemra-cli: cannot write to standard output: No space left on device$'

"$cli" compare "$large" "$large" >&- 2>err; code=$?
check "closed stdout" 1 '^vemra-cli: cannot write to standard output: it is closed$'

# A pipe whose reader is gone before anything is written: no SIGPIPE death, the file is
# written, the lost stdout is reported.
mkfifo pipe
exec 3<>pipe 4>pipe 3<&-
"$cli" compare "$large" "$large" --json saved.json >&4 2>err; code=$?
exec 4>&-
check "stdout reader gone" 1 '^vemra-cli: cannot write to standard output: Broken pipe$'
if ! grep -q '"format": "vemra-comparison"' saved.json 2>/dev/null; then
    echo "FAIL stdout reader gone: saved.json was not written"
    failed=1
fi

# A window verb with a platform that cannot start: one line instead of Qt's abort.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$cli" overhead >out 2>err; code=$?
check "xcb without a display" 1 '^vemra-cli: Qt cannot start the "xcb" platform: .*display'
QT_QPA_PLATFORM=no-such-plugin "$cli" latency >out 2>err; code=$?
check "unknown platform plugin" 1 '^vemra-cli: Qt cannot start the "no-such-plugin" platform: '
if [ -z "$sanitized" ]; then
    (ulimit -n 4 && exec "$cli" overhead) >out 2>err
    code=$?
    check "four file descriptors for a window verb" 1 \
        '^vemra-cli: Qt cannot start the "offscreen" platform: .*Too many open files'
    (ulimit -n 4 && exec "$cli" compare "$small" "$small") >out 2>err
    code=$?
    check "four file descriptors for compare" 1 '^vemra-cli: .*overhead.json: .*Too many open files$'
fi

# The verbs without a window do not care which platform the environment names, and the ones
# that paint nothing load no platform at all.
for platform in xcb no-such-plugin; do
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=$platform "$cli" compare "$small" "$small" \
        --json cmp.json >out 2>err
    code=$?
    check "compare with QT_QPA_PLATFORM=$platform" 0 ""
    QT_QPA_PLATFORM=$platform "$cli" --version >out 2>err; code=$?
    check "--version with QT_QPA_PLATFORM=$platform" 0 ""
done
QT_QPA_PLATFORM_PLUGIN_PATH=/nonexistent QT_PLUGIN_PATH=/nonexistent "$cli" compare "$small" \
    "$small" >out 2>err
code=$?
check "compare without any platform plugin" 0 ""

# Ctrl-C in the first second, while the clock is calibrated, stops the run: what was measured
# (nothing) is written, marked incomplete, and the exit code says so. (A job started with & in
# a script ignores SIGINT unless the program catches it itself.)
"$cli" latency-sweep --max-size 64K --json early.json >out 2>err &
pid=$!
# As soon as the program catches SIGINT (before that, a job started with & ignores it): a
# fixed sleep loses the race on a slow start, such as a sanitized build's.
for _ in $(seq 1 500); do
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [ -n "$mask" ] && [ $((16#$mask & 2)) != 0 ] && break
    sleep 0.01
done
kill -INT "$pid"
wait "$pid"
code=$?
if [ "$code" = 130 ] && grep -q '"complete": false' early.json; then
    echo "ok   Ctrl-C during the calibration"
else
    echo "FAIL Ctrl-C during the calibration: exit $code"
    sed 's/^/    /' err
    failed=1
fi

# A reader that quits at once (| true) and no file asked for: the run stops instead of measuring
# for nothing (the whole sweep takes tens of seconds), and says why. With a file asked for, the
# run goes on and the file is written.
("$cli" latency-sweep 2>err; echo $? >code) | true
code=$(cat code)
grep -v '^about ' err >err.rest && mv err.rest err
check "an abandoned stdout stops the run" 1 \
    '^vemra-cli: standard output was closed \(its reader quit\) and no file was asked for; the run stopped$'
("$cli" latency-sweep --max-size 64K --repeats 1 --json kept.json 2>err; echo $? >code) | true
code=$(cat code)
if [ -s kept.json ] && grep -q '"complete": true' kept.json; then
    echo "ok   an abandoned stdout with a file asked for: the file is written (exit $code)"
else
    echo "FAIL an abandoned stdout with a file asked for: exit $code"
    sed 's/^/    /' err
    failed=1
fi

# The engine's tests paint only for --chart: without it they run where no platform plugin can
# be found; with it they say that the picture is why Qt is needed.
# A copy of the program beside a qt.conf that points Qt at a plugin folder that is not there:
# the environment's plugin paths only add to the built-in one.
mkdir noplugins
cp "$cli" noplugins/vemra-cli
printf '[Paths]\nPlugins = /nonexistent\n' >noplugins/qt.conf
noplugins="env -u QT_QPA_PLATFORM"
for verb in "latency-sweep --max-size 16K --repeats 1" \
    "bandwidth-sweep --size 64K --repeats 1 --kernels read --threads 1" \
    "loaded-latency --size 64K --threads 1 --delays 1000 --repeats 1" \
    "core-to-core --cpus 0,1 --repeats 1" "summary --quick --size 1M --repeats 1"; do
    # shellcheck disable=SC2086
    $noplugins noplugins/vemra-cli $verb --json plain.json >out 2>err
    code=$?
    # Estimates and clock warnings may go to stderr; nothing may be about Qt.
    if [ "$code" = 0 ] && ! grep -q "Qt" err && [ -s plain.json ]; then
        echo "ok   $verb without any platform plugin"
    else
        echo "FAIL $verb without any platform plugin: exit $code"
        sed 's/^/    /' err
        failed=1
    fi
    rm -f plain.json
done
$noplugins noplugins/vemra-cli latency-sweep --max-size 16K --repeats 1 --chart c.png >out 2>err
code=$?
check "--chart without any platform plugin" 1 \
    '^vemra-cli: --chart draws with Qt, and Qt cannot start the "offscreen" platform: '

exit $failed
