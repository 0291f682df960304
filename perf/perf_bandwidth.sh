#!/usr/bin/env bash
# Vemra's bandwidth kernels beside likwid-bench in the same run: 1 GB (10^9 bytes, the total
# of each kernel's arrays, as likwid-bench counts its size) with one thread and with all, in
# alternating rounds so that load from other processes falls on both alike. Prints the
# medians over the rounds and the ratios Vemra / likwid-bench, then the read kernel in the
# first-level cache.
#
# Usage: perf/perf_bandwidth.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR  a build folder with perf_bandwidth built (default: build-perf)
#   ROUNDS     rounds of both programs (default 3)
set -euo pipefail

build=${1:-build-perf}
rounds=${2:-3}
program=$build/perf/perf_bandwidth
if [ ! -x "$program" ]; then
    echo "no $program: build it with" >&2
    echo "  cmake --build $build -j2 --target perf_bandwidth" >&2
    exit 2
fi

# likwid-bench is the reference; only this script needs it.
if ! command -v likwid-bench >/dev/null; then
    echo "likwid-bench is missing; installing the Debian package likwid" >&2
    if [ "$(id -u)" = 0 ]; then apt-get install -y likwid; else sudo apt-get install -y likwid; fi
fi

all=$(nproc)
if grep -qw avx512f /proc/cpuinfo; then unit=avx512; elif grep -qw avx /proc/cpuinfo; then unit=avx; else unit=sse; fi

# Vemra's kernel -> likwid-bench's test with the same loads and stores.
declare -A peer=(
    [read]=load_$unit [write]=store_$unit [copy]=copy_$unit [triad]=stream_$unit
    [write-nt]=store_mem_$unit [copy-nt]=copy_mem_$unit
)
kernels="read write copy triad write-nt copy-nt"

results=$(mktemp)
trap 'rm -f "$results"' EXIT

likwid() { # test threads size -> GB/s
    likwid-bench -t "$1" -w "N:$3:$2" 2>/dev/null |
        awk '/^MByte\/s:/ { printf "%.2f\n", $2 / 1000 }'
}

for round in $(seq "$rounds"); do
    for threads in 1 "$all"; do
        echo "round $round, $threads thread(s) ..." >&2
        output=$("$program" --size 1000000000 --threads "$threads" --repeats 10)
        grep -q "NOT pinned" <<<"$output" && echo "note: Vemra's threads ran unpinned (pinning refused)" >&2
        awk -v r="$round" '$1 == "vemra" { print r, "vemra", $2, $3, $5, $6 }' <<<"$output" >>"$results"
        for kernel in $kernels; do
            echo "$round likwid $kernel $threads $(likwid "${peer[$kernel]}" "$threads" 1GB)" >>"$results"
        done
        # likwid-bench's own triad has a fourth array; shown for reference, no ratio.
        echo "$round likwid4 triad $threads $(likwid triad_$unit "$threads" 1GB)" >>"$results"
    done
done
[ "$all" = 1 ] && thread_counts=1 || thread_counts="1 $all"

echo
echo "Bandwidth at 1 GB, GB/s (10^9 bytes/s), medians over $rounds rounds; STREAM byte counting"
echo "(read 1 array, write 1, copy 2, triad 3; likwid-bench counts the same way)."
echo "Vemra best = best of 9 timed repetitions, median = their median; likwid-bench = its average."
printf '\n%-8s %-9s %9s %9s  %-18s %9s %7s %7s\n' threads kernel "best" "median" "likwid-bench test" "GB/s" "best/lk" "med/lk"
for threads in $thread_counts; do
    for kernel in $kernels; do
        awk -v t="$threads" -v k="$kernel" -v test="${peer[$kernel]}" '
            function median(a, n,   i, j, x) {
                for (i = 2; i <= n; ++i) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
                return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
            }
            $2 == "vemra" && $3 == k && $4 == t { best[++nb] = $5; med[++nm] = $6 }
            $2 == "likwid" && $3 == k && $4 == t { lk[++nl] = $5 }
            END {
                b = median(best, nb); m = median(med, nm); l = median(lk, nl)
                printf "%-8s %-9s %9.2f %9.2f  %-18s %9.2f %7.3f %7.3f\n", t, k, b, m, test, l, (l > 0 ? b / l : 0), (l > 0 ? m / l : 0)
            }' "$results"
    done
    awk -v t="$threads" -v test="triad_$unit" '
        $2 == "likwid4" && $4 == t { s[++n] = $5 }
        END { for (i = 2; i <= n; ++i) { x = s[i]; for (j = i - 1; j > 0 && s[j] > x; --j) s[j + 1] = s[j]; s[j + 1] = x }
              printf "%-8s %-9s %9s %9s  %-18s %9.2f   (4 arrays, no ratio)\n", t, "", "", "", test, (n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2) }' "$results"
done

echo
echo "Best of each pair against likwid-bench (Vemra's best of the plain and non-temporal kernel):"
for threads in $thread_counts; do
    for pair in "copy copy-nt copy_$unit" "write write-nt store_$unit"; do
        set -- $pair
        awk -v t="$threads" -v a="$1" -v b="$2" -v test="$3" '
            function median(v, n,   i, j, x) {
                for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j > 0 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
                return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            }
            $2 == "vemra" && $3 == a && $4 == t { pa[++na] = $5 }
            $2 == "vemra" && $3 == b && $4 == t { pb[++nb] = $5 }
            $2 == "likwid" && $3 == a && $4 == t { lk[++nl] = $5 }
            END {
                x = median(pa, na); y = median(pb, nb); l = median(lk, nl); best = x > y ? x : y
                printf "%-8s %-9s %9.2f (%s)  vs %-16s %9.2f  ratio %.3f\n", t, a, best, (x > y ? a : b), test, l, (l > 0 ? best / l : 0)
            }' "$results"
    done
done

echo
echo "First-level cache, one thread:"
l1=$("$program" --l1 --threads 1 --kernels read --size 64K --repeats 2 | grep '^l1')
echo "$l1"
kb=$(awk '{ print int($3 / 1024) }' <<<"$l1")
for round in 1 2 3; do likwid load_$unit 1 "${kb}kB"; done | sort -n | tail -1 |
    awk -v test="load_$unit" -v kb="$kb" '{ printf "likwid-bench %s at %s kB: %.1f GB/s (best of 3 runs)\n", test, kb, $1 }'
