#!/usr/bin/env bash
# Fuzzes the two readers of kept results (vemra-result JSON and the window's data report)
# with clang's libFuzzer, address and undefined-behaviour sanitizers on. Built here with
# clang++ from the reader sources directly, apart from the normal build.
#
# Usage: scripts/fuzz-readers.sh [SECONDS_PER_TARGET (default 60)] [json|report|both]
# Findings (crash-*, timeout-*, oom-*) go to build-fuzz/findings/<target>/; the exit status
# is 1 when there is any. The corpus grown by a run stays in build-fuzz/corpus/ and seeds
# the next run; the seed corpus in tests/resultfile/corpus/ is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
which=${2:-both}
case "$seconds" in '' | *[!0-9]*) echo "fuzz-readers.sh: seconds must be a whole number" >&2; exit 2 ;; esac
case "$which" in json | report | both) ;; *) echo "fuzz-readers.sh: json, report or both" >&2; exit 2 ;; esac

# clang and its libFuzzer are needed here only, so they are installed here, not with the
# packages of the normal build.
missing=()
for p in clang libfuzzer-14-dev libhwloc-dev nlohmann-json3-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "== installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

out=build-fuzz
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I.
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
readers=(resultfile/ResultReader.cpp resultfile/JsonReader.cpp resultfile/ReportReader.cpp
         resultfile/Text.cpp hierarchy/Sizes.cpp hierarchy/Topology.cpp common/Errors.cpp)

targets=()
[ "$which" != report ] && targets+=(json)
[ "$which" != json ] && targets+=(report)

status=0
for target in "${targets[@]}"; do
    case $target in
    json) source=tests/resultfile/fuzz/FuzzJsonReader.cpp ;;
    report) source=tests/resultfile/fuzz/FuzzReportReader.cpp ;;
    esac
    binary=$out/fuzz_$target
    echo "== building $binary"
    "$cxx" "${flags[@]}" "$source" "${readers[@]}" -lhwloc -o "$binary"

    corpus=$out/corpus/$target
    findings=$out/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "== fuzzing the $target reader for $seconds s"
    # A result file up to 64 KiB covers every shape; -timeout catches a hang per input.
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" "$corpus" "tests/resultfile/corpus/$target" \
        -dict="tests/resultfile/fuzz/$target.dict" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$findings/" 2>&1 | tail -n 25 || true
    found=$(find "$findings" -type f | wc -l)
    if [ "$found" -gt 0 ]; then
        echo "== $found finding(s) of the $target reader in $findings:"
        ls "$findings"
        status=1
    else
        echo "== the $target reader: nothing found"
    fi
done
exit $status
