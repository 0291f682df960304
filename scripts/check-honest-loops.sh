#!/usr/bin/env bash
# Checks in the machine code that the timed loops do all their work: every pass makes its
# ordinary calls of RandomBelow, every assignment one load and one store with a scaled
# index, and RandomBelow itself stays one real, uncloned function.
# Usage: check-honest-loops.sh KERNELS_OBJECT RANDOM_OBJECT
set -uo pipefail
kernels=$1
random=$2
status=0

body() { # disassembly of one function, relocations included
    objdump -dr --no-show-raw-insn "$1" |
        awk -v name="$2" '/^[0-9a-f]+ <.*>:$/ { on = index($0, "<" name) > 0; next } on'
}

count() { grep -cE "$2" <<<"$1"; }

check_function() { # name calls loads stores
    local text calls loads stores
    text=$(body "$kernels" "$1")
    if [ -z "$text" ]; then
        echo "FAIL: $1 not found in $kernels"
        status=1
        return
    fi
    calls=$(count "$text" 'R_X86_64_(PLT32|PC32|GOTPCRELX?)[[:space:]]+_Z11RandomBelowj')
    loads=$(count "$text" 'mov[[:space:]]+(0x[0-9a-f]+)?\(%r[a-z0-9]+,%r[a-z0-9]+,4\),%[a-z0-9]+$')
    stores=$(count "$text" 'mov[[:space:]]+%[a-z0-9]+,(0x[0-9a-f]+)?\(%r[a-z0-9]+,%r[a-z0-9]+,4\)$')
    if [ "$calls" != "$2" ] || [ "$loads" != "$3" ] || [ "$stores" != "$4" ]; then
        echo "FAIL: $1 has $calls calls of RandomBelow, $loads loads, $stores stores" \
            "(expected $2, $3, $4)"
        status=1
    else
        echo "ok: $1: $calls calls, $loads loads, $stores stores"
    fi
}

check_function _Z12OverheadLoop 2 0 0
check_function _Z11LatencyLoop 2 1 1
check_function _Z16LatencyGraphStep 16 8 8

# No inlined copy, clone or specialisation of the generator anywhere.
clones=$({ nm "$kernels"; nm "$random"; } 2>/dev/null | grep -E 'RandomBelow' | grep -vE ' [TU] _Z11RandomBelowj$')
if [ -n "$clones" ]; then
    echo "FAIL: RandomBelow was cloned or specialised: $clones"
    status=1
fi
if ! nm "$random" | grep -qE ' T _Z11RandomBelowj$'; then
    echo "FAIL: RandomBelow is not a global function in $random"
    status=1
fi
if ! nm "$kernels" | grep -qE ' U _Z11RandomBelowj$'; then
    echo "FAIL: the timed loops do not call the shared RandomBelow"
    status=1
fi
# Its whole work: load and store GlobalSeed, one multiply-add, one widening multiply.
gen=$(body "$random" _Z11RandomBelowj)
seed_refs=$(count "$gen" 'R_X86_64_(PC32|GOTPCRELX?)[[:space:]]+GlobalSeed')
muls=$(count "$gen" '(imul|mul)')
if [ "$seed_refs" -lt 1 ] || [ "$muls" -lt 2 ]; then
    echo "FAIL: RandomBelow does not do its whole work ($seed_refs GlobalSeed references, $muls multiplies)"
    status=1
else
    echo "ok: RandomBelow: $seed_refs GlobalSeed references, $muls multiplies"
fi
exit $status
