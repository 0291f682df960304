#!/usr/bin/env bash
# Checks in the machine code that the bandwidth kernels do their work themselves, at the width
# of each vector unit:
#   - no call anywhere in them (a copy loop turned into memcpy would measure the C library);
#   - read, write, copy and triad each have an avx512f, an avx2 and a default clone, and the
#     wide clones use zmm and ymm registers; the read clones add from memory into several
#     independent accumulators;
#   - write-nt and copy-nt each have three versions storing with movntpd from zmm, ymm and
#     xmm registers, and a store fence.
# Usage: check-bandwidth-kernels.sh OBJECT
set -uo pipefail
object=$1
status=0
listing=$(objdump -dr --no-show-raw-insn "$object") || exit 1

body() { # disassembly of the one function whose symbol is exactly $1
    awk -v name="<$1>:" '/^[0-9a-f]+ <.*>:$/ { on = ($2 == name); next } on' <<<"$listing"
}

fail() {
    echo "FAIL: $*"
    status=1
}

# The resolvers and KernelVectorWidth ask the processor what it has; nothing else may call
# anything.
calls=$(awk '/^[0-9a-f]+ <.*>:$/ { asks = ($2 ~ /resolver|KernelVectorWidth/) } !asks && /call/' <<<"$listing")
[ -z "$calls" ] || fail "calls in the kernels: $(head -3 <<<"$calls")"
grep -qE 'R_X86_64_[A-Z0-9]+[[:space:]]+(memcpy|memset|memmove)' <<<"$listing" &&
    fail "a kernel was turned into a library call"

for kernel in _ZN5vemra9hierarchy10ReadKernelEPKmm _ZN5vemra9hierarchy11WriteKernelEPdmd \
    _ZN5vemra9hierarchy10CopyKernelEPdPKdm _ZN5vemra9hierarchy11TriadKernelEPdPKdS3_dm; do
    for clone in avx512f:zmm avx2:ymm default:xmm; do
        unit=${clone%:*} reg=${clone#*:}
        text=$(body "$kernel.$unit")
        if [ -z "$text" ]; then
            fail "$kernel has no $unit clone"
            continue
        fi
        grep -q "%$reg" <<<"$text" || fail "$kernel.$unit never uses a $reg register"
        if [[ $kernel == *ReadKernel* ]]; then
            accumulators=$(grep -oE 'p?addq[[:space:]]+(-?0x[0-9a-f]+)?\([^)]*\),(%[a-z0-9]+,)?%[a-z0-9]+$' <<<"$text" |
                sed -E 's/.*,//' | sort -u | wc -l)
            [ "$accumulators" -ge 4 ] ||
                fail "$kernel.$unit adds from memory into $accumulators accumulators (expected 4 or more)"
        fi
    done
done

for kernel in _ZN5vemra9hierarchy12_GLOBAL__N_17WriteNtEPdmd _ZN5vemra9hierarchy12_GLOBAL__N_16CopyNtEPdPKdm; do
    for version in .avx512f:zmm .avx2:ymm :xmm; do
        suffix=${version%:*} reg=${version#*:}
        text=$(body "$kernel$suffix")
        if [ -z "$text" ]; then
            fail "$kernel has no version$suffix"
            continue
        fi
        grep -qE "movntpd[[:space:]]+%$reg" <<<"$text" ||
            fail "$kernel$suffix has no non-temporal store from a $reg register"
        grep -q sfence <<<"$text" || fail "$kernel$suffix has no store fence"
    done
done

[ $status = 0 ] && echo "ok: bandwidth kernels"
exit $status
