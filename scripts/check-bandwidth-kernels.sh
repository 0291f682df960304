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
# A 64-bit Arm object is held to the same on its vector units, NEON and SVE: no call; each
# "vector" kernel has a NEON version using q registers and an SVE one using z registers,
# "vector-sum" ones add into 4 or more accumulators in both; "nontemporal" kernels store with
# stnp from q registers and end with a barrier.
# Usage: check-bandwidth-kernels.sh OBJECT TABLE_COMMAND [ARGUMENTS...]
#   (the table command may be an emulator followed by the program it runs)
set -uo pipefail
object=$1
table=$("${@:2}") || { echo "FAIL: the kernel table could not be printed"; exit 1; }
status=0
machine=x86_64
[ "$(od -An -tx1 -j18 -N2 "$object" | tr -d ' \n')" = b700 ] && machine=aarch64
disassembler=${OBJDUMP:-objdump}
[ $machine = aarch64 ] && [ "$(uname -m)" != aarch64 ] &&
    disassembler=${AARCH64_OBJDUMP:-aarch64-linux-gnu-objdump}
listing=$("$disassembler" -dr -C --no-show-raw-insn "$object") || exit 1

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

# The resolvers and KernelVectorWidth ask the processor what it has (and the latter builds a
# string, with the C library's help); nothing else may call anything (on Arm: no branch with
# link, and no branch out to another symbol).
kernels_only=$(awk '/^[0-9a-f]+ <.*>:$/ { asks = ($0 ~ /resolver|KernelVectorWidth/) } !asks' <<<"$listing")
if [ $machine = aarch64 ]; then
    calls=$(grep -E 'R_AARCH64_(CALL|JUMP)26|	blr?	' <<<"$kernels_only")
else
    calls=$(grep 'call' <<<"$kernels_only")
fi
[ -z "$calls" ] || fail "calls in the kernels: $(head -3 <<<"$calls")"
grep -qE 'R_(X86_64|AARCH64)_[A-Z0-9]+[[:space:]]+(memcpy|memset|memmove)' <<<"$kernels_only" &&
    fail "a kernel was turned into a library call"

# One Arm kernel. A plain kernel has a NEON version (q registers; the read adds into 4 or more
# vector accumulators) and an SVE one (z-register loads and stores; the read adds into 4 or
# more z accumulators and keeps nothing on the stack); a non-temporal kernel has one version,
# inlined into its public function, storing pairs of q registers with stnp and ending with a
# barrier.
arm_body() { # name symbol: the body into text, or a failure
    text=$(body "$2" ")")
    [ -n "$text" ] || { fail "$1 ($2) not found"; return 1; }
}

check_arm() { # name symbol check
    local text accumulators
    case $3 in
    vector | vector-sum)
        arm_body "$1" "${2}Neon" || return
        grep -qE '[[:space:]]q[0-9]+,' <<<"$text" || fail "$1 (${2}Neon) never uses a q register"
        if [ "$3" = vector-sum ]; then
            accumulators=$(grep -oE '[[:space:]]add[[:space:]]+v[0-9]+\.2d' <<<"$text" | sort -u | wc -l)
            [ "$accumulators" -ge 4 ] ||
                fail "$1 (${2}Neon) adds into $accumulators vector accumulators (expected 4 or more)"
        fi
        arm_body "$1" "${2}Sve" || return
        grep -qE '(ld1d|st1d)[[:space:]]+\{z[0-9]+\.d\}' <<<"$text" ||
            fail "$1 (${2}Sve) never loads or stores a z register"
        if [ "$3" = vector-sum ]; then
            accumulators=$(grep -oE '[[:space:]]add[[:space:]]+z[0-9]+\.d' <<<"$text" | sort -u | wc -l)
            [ "$accumulators" -ge 4 ] ||
                fail "$1 (${2}Sve) adds into $accumulators z accumulators (expected 4 or more)"
            grep -qE '\[sp' <<<"$text" && fail "$1 (${2}Sve) keeps values on the stack"
        fi
        ;;
    nontemporal)
        arm_body "$1" "${2}Kernel" || return
        grep -qE 'stnp[[:space:]]+q[0-9]+' <<<"$text" ||
            fail "$1 (${2}Kernel) has no non-temporal store from a q register"
        grep -q 'dmb' <<<"$text" || fail "$1 (${2}Kernel) has no barrier after its stores"
        ;;
    *) fail "$1: unknown check '$3'" ;;
    esac
}

rows=0
while read -r name symbol check; do
    [ -n "$name" ] || continue
    rows=$((rows + 1))
    if [ $machine = aarch64 ]; then
        check_arm "$name" "$symbol" "$check"
        continue
    fi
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
