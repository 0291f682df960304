#!/usr/bin/env bash
# A quick run of vemra-cli's main verbs, checking the shape of what they print, not the
# figures: what the Arm stage runs under emulation, where the figures mean nothing.
#
#     bash scripts/smoke-cli.sh <vemra-cli> [emulator...]
#
# Needs jq. Prints one line per check; exits 1 at the first that fails.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: smoke-cli.sh <vemra-cli> [emulator...]" >&2
    exit 2
fi
cli=$1
shift
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { "${emulator[@]}" "$cli" "$@"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "ok: $*"; }

# info: the caption, the clock, the counter the clock record names.
run info --json "$work/info.json" >"$work/info.txt" 2>"$work/info.err" ||
    fail "info exited $? ($(head -c 300 "$work/info.err"))"
caption=$(head -n 1 "$work/info.txt")
[[ $caption =~ ^Memory\ Latency\ and\ Bandwidth\ Tests\ \(Version\ [0-9.]+\),\ CPU\ Clockspeed:\ [1-9][0-9,.\ ]*\ MHz$ ]] ||
    fail "info's caption: '$caption'"
grep -q '^Clock speed: [1-9][^ ]* Hz$' "$work/info.txt" || fail "info prints no clock speed"
counter=$(jq -r '.clock.counter' "$work/info.json")
[ "$(jq -r '.summary.caption' "$work/info.json")" = "$caption" ] ||
    fail "info's JSON caption differs from its text"
case "$(uname -m)-${emulator[*]:-}" in
aarch64-* | *-qemu-aarch64*) arm=1 ;;
*) arm=0 ;;
esac
if [ "$arm" = 1 ]; then
    [ "$counter" = CNTVCT_EL0 ] || fail "the clock record names the counter '$counter'"
    # The caption shows the core's measured clock, not the counter's rate.
    counter_mhz=$(jq -r '.summary.clock_hz / 1e6 | round' "$work/info.json")
    caption_mhz=$(sed -E 's/.*Clockspeed: ([0-9,. ]+) MHz$/\1/; s/[^0-9]//g' <<<"$caption")
    [ "$caption_mhz" != "$counter_mhz" ] ||
        fail "the caption shows the counter's rate ($counter_mhz MHz), not the core's clock"
else
    [ "$counter" = TSC ] || fail "the clock record names the counter '$counter'"
fi
pass "info: $caption; counter $counter"

# latency-sweep to 1M as JSON on standard output: complete, up to 1M, every figure positive.
run latency-sweep --max-size 1M --repeats 2 --json - >"$work/latency.json" 2>"$work/latency.err" ||
    fail "latency-sweep exited $? ($(head -c 300 "$work/latency.err"))"
jq -e '.test == "latency-sweep" and .complete == true
       and (.points | length) >= 10
       and .points[-1].bytes == 1048576
       and all(.points[]; .ns > 0 and .tsc_ticks > 0 and (.samples | length) == 2)
       and (.clock.counter | length) > 0' "$work/latency.json" >/dev/null ||
    fail "latency-sweep's JSON is not a complete sweep to 1M with positive figures"
pass "latency-sweep: $(jq '.points | length' "$work/latency.json") points to 1M"

# bandwidth-sweep at 1M: a table per plain kernel and mix, each with its 1M row (a mix's
# arrays split 1M in 3 or 4, so its row is just under).
run bandwidth-sweep --size 1M --repeats 2 >"$work/bandwidth.txt" 2>"$work/bandwidth.err" ||
    fail "bandwidth-sweep exited $? ($(head -c 300 "$work/bandwidth.err"))"
for kernel in read write copy triad mix-3-1 mix-2-1 mix-1-1; do
    awk -v k="$kernel" '$0 == k { inside = 1; next } /^$/ { inside = 0 }
        inside && ($1 == "1M" || $1 ~ /^102[0-3]\.[0-9]K$/) && $3 > 0 { found = 1 }
        END { exit !found }' "$work/bandwidth.txt" ||
        fail "bandwidth-sweep has no '$kernel' table with a 1M row"
done
pass "bandwidth-sweep: read, write, copy, triad and the three mixes at 1M"

# The stride and page patterns: a sweep each, the pattern and what x is written with it.
run latency-sweep --pattern stride:256 --max-size 256K --repeats 2 --json - \
    >"$work/stride.json" 2>"$work/stride.err" ||
    fail "latency-sweep --pattern stride:256 exited $? ($(head -c 300 "$work/stride.err"))"
jq -e '.settings.pattern == "stride:256" and .settings.stride_bytes == 256
       and all(.points[]; .ns > 0)' "$work/stride.json" >/dev/null ||
    fail "latency-sweep --pattern stride:256 wrote no stride sweep"
run latency-sweep --pattern page --max-size 1M --repeats 2 --json - \
    >"$work/page.json" 2>"$work/page.err" ||
    fail "latency-sweep --pattern page exited $? ($(head -c 300 "$work/page.err"))"
jq -e '.settings.pattern == "page" and .settings.page_bytes > 0
       and all(.points[]; .ns > 0 and .bytes % $p == 0)' \
    --argjson p "$(jq '.settings.page_bytes' "$work/page.json")" "$work/page.json" >/dev/null ||
    fail "latency-sweep --pattern page wrote no sweep of whole pages"
pass "latency-sweep: stride:256 and page patterns"

# A bad size is refused in one line, with the usage error's exit code.
set +e
run latency-sweep --max-size 12Q >"$work/bad.txt" 2>"$work/bad.err"
code=$?
set -e
[ "$code" = 2 ] || fail "a bad size exited $code, not 2"
[ "$(wc -l <"$work/bad.err")" = 1 ] && grep -q "12Q" "$work/bad.err" ||
    fail "a bad size was not refused in one line naming it: $(cat "$work/bad.err")"
pass "a bad size is refused: $(cat "$work/bad.err")"
