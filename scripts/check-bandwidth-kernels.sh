#!/usr/bin/env bash
# Checks in the machine code that the bandwidth kernels do their work themselves, at the width
# of each vector unit. The kernels and what to expect of each come from the kernel table, as
# TABLE_COMMAND prints it (one "name symbol check" line per row):
#   - no call anywhere in them (a copy loop turned into memcpy would measure the C library);
#   - "vector" and "vector-sum" kernels each have an avx512f, an avx2 and a default clone,
#     and the wide clones use zmm and ymm registers; "vector-sum" clones add from memory
#     into several independent accumulators;
#   - "nontemporal" kernels each have three versions storing with movntpd from zmm, ymm and
#     xmm registers, and a store fence.
# Usage: check-bandwidth-kernels.sh OBJECT TABLE_COMMAND
set -uo pipefail
object=$1
table=$("$2") || { echo "FAIL: the kernel table could not be printed"; exit 1; }
status=0
listing=$(objdump -dr -C --no-show-raw-insn "$object") || exit 1

# Disassembly of the one function named SYMBOL in the engine, of the version whose name ends
# in SUFFIX (" [clone .avx2]", or "" for the version without one).
body() {
    awk -v symbol="::$1(" -v suffix="$2>:" '
        /^[0-9a-f]+ <.*>:$/ {
            header = substr($0, index($0, "<"))
            on = index(header, "vemra::hierarchy::") == 2 && index(header, symbol) > 0 &&
                 substr(header, length(header) - length(suffix) + 1) == suffix &&
                 (suffix != ")>:" || index(header, "[clone") == 0)
            next
        }
        on' <<<"$listing"
}

fail() {
    echo "FAIL: $*"
    status=1
}

# The resolvers and KernelVectorWidth ask the processor what it has; nothing else may call
# anything.
calls=$(awk '/^[0-9a-f]+ <.*>:$/ { asks = ($0 ~ /resolver|KernelVectorWidth/) } !asks && /call/' <<<"$listing")
[ -z "$calls" ] || fail "calls in the kernels: $(head -3 <<<"$calls")"
grep -qE 'R_X86_64_[A-Z0-9]+[[:space:]]+(memcpy|memset|memmove)' <<<"$listing" &&
    fail "a kernel was turned into a library call"

rows=0
while read -r name symbol check; do
    [ -n "$name" ] || continue
    rows=$((rows + 1))
    case $check in
    vector | vector-sum)
        for clone in avx512f:zmm avx2:ymm default:xmm; do
            unit=${clone%:*} reg=${clone#*:}
            text=$(body "$symbol" " [clone .$unit]")
            if [ -z "$text" ]; then
                fail "$name ($symbol) has no $unit clone"
                continue
            fi
            grep -q "%$reg" <<<"$text" || fail "$name ($symbol.$unit) never uses a $reg register"
            if [ "$check" = vector-sum ]; then
                accumulators=$(grep -oE 'p?addq[[:space:]]+(-?0x[0-9a-f]+)?\([^)]*\),(%[a-z0-9]+,)?%[a-z0-9]+$' <<<"$text" |
                    sed -E 's/.*,//' | sort -u | wc -l)
                [ "$accumulators" -ge 4 ] ||
                    fail "$name ($symbol.$unit) adds from memory into $accumulators accumulators (expected 4 or more)"
            fi
        done
        ;;
    nontemporal)
        for version in " [clone .avx512f]:zmm" " [clone .avx2]:ymm" ":xmm"; do
            suffix=${version%:*} reg=${version#*:}
            [ -n "$suffix" ] || suffix=")"
            text=$(body "$symbol" "$suffix")
            if [ -z "$text" ]; then
                fail "$name ($symbol) has no version for $reg registers"
                continue
            fi
            grep -qE "movntpd[[:space:]]+%$reg" <<<"$text" ||
                fail "$name ($symbol) has no non-temporal store from a $reg register"
            grep -q sfence <<<"$text" || fail "$name ($symbol, $reg) has no store fence"
        done
        ;;
    *) fail "$name: unknown check '$check'" ;;
    esac
done <<<"$table"
[ "$rows" -gt 0 ] || fail "the kernel table is empty"

[ $status = 0 ] && echo "ok: bandwidth kernels ($rows)"
exit $status
