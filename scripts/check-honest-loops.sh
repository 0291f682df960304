#!/usr/bin/env bash
# Checks in the machine code that the timed loops do all their work and nothing else. Each
# timed loop states its own expectations in the table below:
#   - the window's tests (generator loops): every pass makes its ordinary calls of
#     RandomBelow, every assignment one load and one store with a scaled index, and
#     RandomBelow itself stays one real, uncloned function;
#   - the latency sweep's chase: its loop is the unrolled chase alone, every load's address
#     the value of the load before it, and nothing else but the pass counter and the branch.
#   - the misses-in-flight chases: those in registers are the chase's check with k chains
#     (every load's address the value of the load k before it, the k chains in k registers
#     nothing else writes, sixteen loads a pass); the one over slots of an array is a loop
#     of rounds around a loop of chains whose body loads a chain's pointer from its slot,
#     loads through it and stores the result back in the same slot, then moves to the next
#     slot, and does nothing else.
#   - core-to-core latency's passes, a function per kind and side: a loop of rounds around a
#     spin; the spin is its one load (or compare-and-swap) alone, with no pause or call; the
#     stores and loads are as many as the kind has, and the line spun on is the line written
#     (one-line kinds) or one a pair of cache lines away from it (pingpong).
# Objects for x86-64 and for 64-bit Arm are both read (the chase is checked on both; the
# window's tests, whose loops are x86-64 only, on x86-64).
# Usage: check-honest-loops.sh ROLE=OBJECT...
#   roles: kernels (the window's timed loops), random (RandomBelow), chase (ChaseChain),
#   chains (the misses-in-flight chases; the slots' loop on x86-64 only), passes
#   (core-to-core latency's passes, x86-64 only).
#   Rows of the table whose object is not given are skipped; the old form
#   "check-honest-loops.sh KERNELS_OBJECT RANDOM_OBJECT" still works.
set -uo pipefail
status=0

# role      function (mangled name, or its start)   check           expectations
expectations='
kernels     _Z12OverheadLoop                        generator_loop  calls=2  loads=0 stores=0
kernels     _Z11LatencyLoop                         generator_loop  calls=2  loads=1 stores=1
kernels     _Z16LatencyGraphStep                    generator_loop  calls=16 loads=8 stores=8
chase       _ZN5vemra9hierarchy10ChaseChain         chase           loads=16
chains      _ZN5vemra9hierarchy12ChaseChains1E      chase           loads=16 chains=1
chains      _ZN5vemra9hierarchy12ChaseChains2E      chase           loads=16 chains=2
chains      _ZN5vemra9hierarchy12ChaseChains4E      chase           loads=16 chains=4
chains      _ZN5vemra9hierarchy12ChaseChains8E      chase           loads=16 chains=8
chains      _ZN5vemra9hierarchy18ChaseChainsInSlots slots           step=8
passes      _ZN5vemra9hierarchy11PingpongAsk        pass            stores=1 loads=1 rmw=0 apart=128
passes      _ZN5vemra9hierarchy14PingpongAnswer     pass            stores=1 loads=1 rmw=0 apart=128
passes      _ZN5vemra9hierarchy10HandoffAsk         pass            stores=1 loads=1 rmw=0 apart=0
passes      _ZN5vemra9hierarchy13HandoffAnswer      pass            stores=1 loads=1 rmw=0 apart=0
passes      _ZN5vemra9hierarchy7CasSide             pass            stores=0 loads=0 rmw=1 apart=0
'

declare -A objects
if [ $# -eq 2 ] && [[ $1 != *=* ]] && [[ $2 != *=* ]]; then
    objects[kernels]=$1
    objects[random]=$2
else
    for arg in "$@"; do
        if [[ $arg != *=* ]]; then
            echo "usage: $0 ROLE=OBJECT... (roles: kernels, random, chase, chains, passes)" >&2
            exit 2
        fi
        objects[${arg%%=*}]=${arg#*=}
    done
fi
if [ ${#objects[@]} -eq 0 ]; then
    echo "usage: $0 ROLE=OBJECT... (roles: kernels, random, chase, chains, passes)" >&2
    exit 2
fi

fail() {
    echo "FAIL: $*"
    status=1
}

# The machine an object was built for, from its ELF header: x86_64 or aarch64.
machine_of() {
    case $(od -An -tx1 -j18 -N2 "$1" 2>/dev/null | tr -d ' \n') in
    b700) echo aarch64 ;;
    *) echo x86_64 ;;
    esac
}

# The disassembler for an object: the host's own, or the cross one for an Arm object.
objdump_for() {
    if [ "$(machine_of "$1")" = aarch64 ] && [ "$(uname -m)" != aarch64 ]; then
        echo "${AARCH64_OBJDUMP:-aarch64-linux-gnu-objdump}"
    else
        echo "${OBJDUMP:-objdump}"
    fi
}

body() { # disassembly of one function, relocations included
    "$(objdump_for "$1")" -dr --no-show-raw-insn "$1" |
        awk -v name="$2" '/^[0-9a-f]+ <.*>:$/ { on = index($0, "<" name) > 0; next } on'
}

count() { grep -cE "$2" <<<"$1"; }

# value KEY "key=1 other=2" -> 1
value() { sed -nE "s/.*(^|[[:space:]])$1=([0-9]+).*/\2/p" <<<"$2"; }

# A loop of the window's tests: its calls of the generator, and its loads and stores with a
# scaled index (one of each per assignment).
check_generator_loop() { # object name expectations
    local text calls loads stores want_calls want_loads want_stores
    text=$(body "$1" "$2")
    if [ -z "$text" ]; then
        fail "$2 not found in $1"
        return
    fi
    want_calls=$(value calls "$3")
    want_loads=$(value loads "$3")
    want_stores=$(value stores "$3")
    calls=$(count "$text" 'R_X86_64_(PLT32|PC32|GOTPCRELX?)[[:space:]]+_Z11RandomBelowj')
    loads=$(count "$text" 'mov[[:space:]]+(0x[0-9a-f]+)?\(%r[a-z0-9]+,%r[a-z0-9]+,4\),%[a-z0-9]+$')
    stores=$(count "$text" 'mov[[:space:]]+%[a-z0-9]+,(0x[0-9a-f]+)?\(%r[a-z0-9]+,%r[a-z0-9]+,4\)$')
    if [ "$calls" != "$want_calls" ] || [ "$loads" != "$want_loads" ] ||
        [ "$stores" != "$want_stores" ]; then
        fail "$2 has $calls calls of RandomBelow, $loads loads, $stores stores" \
            "(expected $want_calls, $want_loads, $want_stores)"
    else
        echo "ok: $2: $calls calls, $loads loads, $stores stores"
    fi
}

# The chase: one loop in the function; in its body exactly the expected number of loads
# ("mov (%rA),%rB" on x86-64, "ldr xB, [xA]" on Arm), each from the register that the load
# before it filled (the first from the last one's, across the back edge); besides them only
# register arithmetic on other registers (the pass counter) and the one branch back. With
# chains=K (K chains taken in turn) each load is from the register the load K before it
# filled, and any K loads in a row fill K different registers: each chain's loads depend on
# each other and on no other chain's.
check_chase() { # object name expectations
    local text verdict
    text=$(body "$1" "$2")
    if [ -z "$text" ]; then
        fail "$2 not found in $1"
        return
    fi
    local chains
    chains=$(value chains "$3")
    verdict=$(awk -v want="$(value loads "$3")" -v chains="${chains:-1}" -v arm="$([ "$(machine_of "$1")" = aarch64 ] && echo 1)" '
        function hex(text,    i, v) { # plain awk has no strtonum
            v = 0
            for (i = 1; i <= length(text); i++)
                v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return v
        }
        # "  40:\tmov    (%rax),%rax" or "  40:\tldr\tx0, [x0]" -> address, mnemonic,
        # operands without blanks ("x0,[x0]"), and the branch target where there is one
        match($0, /^ *[0-9a-f]+:/) {
            n++
            addr[n] = substr($0, RSTART, RLENGTH - 1)
            sub(/^ +/, "", addr[n])
            addr[n] = hex(addr[n])
            rest = substr($0, RLENGTH + 1)
            sub(/^[ \t]+/, "", rest)
            sub(/[ \t]*(<[^>]*>)?[ \t]*(\/\/.*)?$/, "", rest)
            op[n] = rest
            sub(/[ \t].*/, "", op[n])
            args[n] = substr(rest, length(op[n]) + 1)
            gsub(/[ \t]/, "", args[n])
            conditional = arm ? op[n] ~ /^(b\.|cbn?z$|tbn?z$)/ : op[n] ~ /^j/ && op[n] != "jmp"
            target = args[n]
            sub(/.*,/, "", target)
            if (conditional && target ~ /^[0-9a-f]+$/) {
                target = hex(target)
                if (target < addr[n]) { loops++; head = target; tail = addr[n] }
            }
        }
        END {
            if (loops != 1) { print "has " loops + 0 " loops (expected 1)"; exit }
            for (i = 1; i <= n; i++) {
                if (addr[i] < head || addr[i] > tail) continue
                if (!arm && op[i] == "mov" && match(args[i], /^\(%r[a-z0-9]+\),%r[a-z0-9]+$/)) {
                    split(args[i], regs, /[(),%]+/)
                    loads++; base[loads] = regs[2]; dest[loads] = regs[3]
                } else if (arm && op[i] == "ldr" && match(args[i], /^x[0-9]+,\[x[0-9]+\]$/)) {
                    split(args[i], regs, /[],[]+/)
                    loads++; base[loads] = regs[2]; dest[loads] = regs[1]
                } else if (!arm && op[i] ~ /^(sub|add|dec|inc|cmp|test)$/ && args[i] !~ /\(/) {
                    counter++; written[counter] = args[i]; sub(/.*%/, "", written[counter])
                } else if (arm && op[i] ~ /^(subs?|adds?|cmp)$/ && args[i] !~ /\[/) {
                    counter++; written[counter] = args[i]; sub(/,.*/, "", written[counter])
                } else if (addr[i] == tail) {
                    branch++
                } else {
                    print "has other work in its loop: " op[i] " " args[i]; exit
                }
            }
            if (loads != want) { print "has " loads + 0 " loads in its loop (expected " want ")"; exit }
            if (loads % chains != 0) { print "has " loads " loads, not a whole pass of " chains " chains"; exit }
            for (k = 1; k <= loads; k++) {
                prev = dest[(k - 1 - chains + loads) % loads + 1]
                if (base[k] != prev) {
                    if (chains == 1) print "load " k " is not from the address the load before it gave"
                    else print "load " k " is not from the address its chain gave " chains " loads before"
                    exit
                }
                for (j = 1; j < chains; j++)
                    if (dest[k] == dest[(k - 1 + j) % loads + 1]) { print "loads " k " and " (k - 1 + j) % loads + 1 " of one round fill the same register: the chains are not independent"; exit }
            }
            if (counter > 2) { print "has " counter " counter instructions in its loop (expected at most 2)"; exit }
            for (c = 1; c <= counter; c++)
                for (k = 1; k <= loads; k++)
                    if (written[c] == dest[k] && !(arm && op[c] == "cmp")) { print "changes the chased register: " written[c]; exit }
            if (chains == 1) print "ok " loads " dependent loads, " counter " counter instructions, 1 branch"
            else print "ok " loads " loads in " chains " independent chains of dependent loads, " counter " counter instructions, 1 branch"
        }' <<<"$text")
    if [[ $verdict == ok* ]]; then
        echo "ok: $2: ${verdict#ok }"
    else
        fail "$2 $verdict"
    fi
}

# The chains over slots (x86-64): two loops, the rounds and the chains inside them. The inner
# loop holds exactly three memory accesses: a load of a slot into register A, a load through
# A into register B, and a store of B into the same slot (the slot register's advances in
# between accounted for); the slot register moves on by exactly one slot ("step" bytes) per
# trip, and nothing else but the comparison and the branch back. Outside the inner loop, the
# rounds' loop touches no memory. So every chain's next address is the value its last load
# gave (dependent within the chain), and no chain's address comes from another's (independent
# across chains).
check_slots() { # object name expectations
    local text verdict
    if [ "$(machine_of "$1")" = aarch64 ]; then
        echo "skipped: $2 (the slots' loop is read on x86-64 only)"
        return
    fi
    text=$(body "$1" "$2")
    if [ -z "$text" ]; then
        fail "$2 not found in $1"
        return
    fi
    verdict=$(awk -v step="$(value step "$3")" '
        function hex(text,    i, v, sign) { # plain awk has no strtonum
            sign = 1
            if (substr(text, 1, 1) == "-") { sign = -1; text = substr(text, 2) }
            sub(/^0x/, "", text)
            v = 0
            for (i = 1; i <= length(text); i++)
                v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return sign * v
        }
        match($0, /^ *[0-9a-f]+:/) {
            n++
            addr[n] = substr($0, RSTART, RLENGTH - 1)
            sub(/^ +/, "", addr[n])
            addr[n] = hex(addr[n])
            rest = substr($0, RLENGTH + 1)
            sub(/^[ \t]+/, "", rest)
            sub(/[ \t]*(<[^>]*>)?[ \t]*(#.*)?$/, "", rest)
            op[n] = rest
            sub(/[ \t].*/, "", op[n])
            args[n] = substr(rest, length(op[n]) + 1)
            gsub(/[ \t]/, "", args[n])
            if (op[n] ~ /^(nop|data16|cs$)/) { n--; next }
            if (op[n] ~ /^j/ && op[n] != "jmp" && args[n] ~ /^[0-9a-f]+$/ && hex(args[n]) < addr[n]) {
                loops++; head[loops] = hex(args[n]); tail[loops] = addr[n]
            }
        }
        END {
            if (loops != 2) { print "has " loops + 0 " loops (expected 2: the rounds and the chains)"; exit }
            inner = tail[1] - head[1] < tail[2] - head[2] ? 1 : 2
            outer = 3 - inner
            if (!(head[outer] <= head[inner] && tail[inner] <= tail[outer])) { print "has two loops, not one inside the other"; exit }
            for (i = 1; i <= n; i++) {
                if (addr[i] < head[outer] || addr[i] > tail[outer]) continue
                if (addr[i] >= head[inner] && addr[i] <= tail[inner]) continue
                if (args[i] ~ /\(/ || op[i] ~ /^call/) { print "has memory work outside its loop of chains: " op[i] " " args[i]; exit }
            }
            shift = 0; m = 0
            for (i = 1; i <= n; i++) {
                if (addr[i] < head[inner] || addr[i] > tail[inner]) continue
                if (op[i] == "mov" && match(args[i], /^(-?0x[0-9a-f]+)?\(%[a-z0-9]+\),%[a-z0-9]+$/)) {
                    split(args[i], parts, /[(),%]+/)
                    m++; kind[m] = "load"; off[m] = (parts[1] == "" ? 0 : hex(parts[1])) + shift
                    base[m] = parts[2]; reg[m] = parts[3]
                } else if (op[i] == "mov" && match(args[i], /^%[a-z0-9]+,(-?0x[0-9a-f]+)?\(%[a-z0-9]+\)$/)) {
                    split(args[i], parts, /[(),%]+/)
                    m++; kind[m] = "store"; reg[m] = parts[2]
                    off[m] = (parts[3] == "" ? 0 : hex(parts[3])) + shift; base[m] = parts[4]
                } else if (op[i] == "add" && match(args[i], /^\$0x[0-9a-f]+,%[a-z0-9]+$/)) {
                    split(args[i], parts, /[$,%]+/)
                    advanced = parts[3]; shift += hex(parts[2]); adds++
                } else if (op[i] == "cmp" && args[i] !~ /\(/) {
                    compares++
                } else if (addr[i] == tail[inner]) {
                    branch++
                } else {
                    print "has other work in its loop of chains: " op[i] " " args[i]; exit
                }
            }
            if (m != 3 || kind[1] != "load" || kind[2] != "load" || kind[3] != "store") {
                print "has " m " memory accesses in its loop of chains (expected a load of the slot, a load through it, a store back)"; exit
            }
            if (base[2] != reg[1] || base[2] == base[1]) { print "does not load through the pointer it took from the slot"; exit }
            if (reg[3] != reg[2]) { print "does not store back what it loaded through the slot"; exit }
            if (base[3] != base[1] || off[3] != off[1]) { print "stores the chain into another slot than it took it from"; exit }
            if (adds != 1 || advanced != base[1] || shift != step) { print "does not move on by one slot of " step " bytes per chain"; exit }
            if (compares > 1) { print "has " compares " comparisons in its loop of chains (expected at most 1)"; exit }
            print "ok each chain loaded from its slot, followed once and stored back; one slot of " step " bytes per chain; no memory work between rounds"
        }' <<<"$text")
    if [[ $verdict == ok* ]]; then
        echo "ok: $2: ${verdict#ok }"
    else
        fail "$2 $verdict"
    fi
}

# A pass of core-to-core latency (x86-64): two loops, the rounds and the spin inside them. Each
# memory access is a store (mov to memory), a load (mov or cmp from memory) or a
# read-modify-write (a locked instruction or xchg); anything else touching memory, a call or a
# pause fails. The spin (the innermost loop around the waiting access: the load, or the
# read-modify-write where there is no load) holds that access alone. The line written (the
# store, or the read-modify-write) must lie "apart" bytes from the line spun on, both reached
# from one register (addresses made with lea are followed).
check_pass() { # object name expectations
    local text verdict
    if [ "$(machine_of "$1")" = aarch64 ]; then
        echo "skipped: $2 (the passes are read on x86-64 only)"
        return
    fi
    text=$(body "$1" "$2")
    if [ -z "$text" ]; then
        fail "$2 not found in $1"
        return
    fi
    verdict=$(awk -v want_stores="$(value stores "$3")" -v want_loads="$(value loads "$3")" \
        -v want_rmw="$(value rmw "$3")" -v want_apart="$(value apart "$3")" '
        function hex(text,    i, v, sign) { # plain awk has no strtonum
            sign = 1
            if (substr(text, 1, 1) == "-") { sign = -1; text = substr(text, 2) }
            sub(/^0x/, "", text)
            v = 0
            for (i = 1; i <= length(text); i++)
                v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return sign * v
        }
        # "0x80(%rcx)" -> "rdi+128" where lea made rcx from rdi; indexed addresses as written
        function where(operand,    reg, off) {
            if (operand ~ /,/) return operand
            off = operand; sub(/\(.*/, "", off); off = off == "" ? 0 : hex(off)
            reg = operand; sub(/.*\(%/, "", reg); sub(/\).*/, "", reg)
            if (reg in alias_base) { off += alias_off[reg]; reg = alias_base[reg] }
            return reg "+" off
        }
        function offset_of(place) { sub(/.*\+/, "", place); return place + 0 }
        function base_of(place) { sub(/\+.*/, "", place); return place }
        match($0, /^ *[0-9a-f]+:/) {
            n++
            addr[n] = substr($0, RSTART, RLENGTH - 1)
            sub(/^ +/, "", addr[n])
            addr[n] = hex(addr[n])
            rest = substr($0, RLENGTH + 1)
            sub(/^[ \t]+/, "", rest)
            sub(/[ \t]*(<[^>]*>)?[ \t]*(#.*)?$/, "", rest)
            op = rest
            sub(/[ \t].*/, "", op)
            args = substr(rest, length(op) + 1)
            gsub(/[ \t]/, "", args)
            if (op ~ /^(nop|data16|cs$|ret)/) next
            if (op ~ /^call/) { bad = bad " call"; next }
            if (op == "pause") { bad = bad " pause"; next }
            if (op ~ /^j/) {
                if (args ~ /^[0-9a-f]+$/ && hex(args) < addr[n]) { loops++; head[loops] = hex(args); tail[loops] = addr[n] }
                next
            }
            if (!match(args, /(-?0x[0-9a-f]+)?\(%[a-z0-9]+(,%[a-z0-9]+,[0-9])?\)/)) next
            operand = substr(args, RSTART, RLENGTH)
            if (op == "lea") {
                dest = args; sub(/.*,%/, "", dest)
                if (operand !~ /,/) {
                    place = where(operand)
                    alias_base[dest] = base_of(place); alias_off[dest] = offset_of(place)
                }
                next
            }
            m++; maddr[m] = addr[n]; mplace[m] = where(operand); mtext[m] = op " " args
            if (op == "lock" || op ~ /^xchg/) { kind[m] = "rmw"; rmws++ }
            else if (op ~ /^mov/ && args ~ /\)$/) { kind[m] = "store"; stores++ }
            else if (op ~ /^(mov|cmp)/) { kind[m] = "load"; loads++ }
            else { kind[m] = "other"; other = other " " op " " args }
        }
        END {
            if (bad != "") { print "has" bad " in its loops"; exit }
            if (other != "") { print "has other memory work:" other; exit }
            if (stores + 0 != want_stores || loads + 0 != want_loads || rmws + 0 != want_rmw) {
                print "has " stores + 0 " stores, " loads + 0 " loads, " rmws + 0 " read-modify-writes (expected " want_stores ", " want_loads ", " want_rmw ")"
                exit
            }
            if (loops != 2) { print "has " loops + 0 " loops (expected 2: the rounds and the spin)"; exit }
            waits = want_loads > 0 ? "load" : "rmw"
            writes = want_stores > 0 ? "store" : "rmw"
            for (k = 1; k <= m; k++) {
                if (kind[k] == waits) w = k
                if (kind[k] == writes) s = k
            }
            spin = 0
            for (l = 1; l <= loops; l++)
                if (maddr[w] >= head[l] && maddr[w] <= tail[l] && (!spin || tail[l] - head[l] < tail[spin] - head[spin])) spin = l
            if (!spin) { print "waits outside any loop"; exit }
            for (k = 1; k <= m; k++)
                if (k != w && maddr[k] >= head[spin] && maddr[k] <= tail[spin]) { print "has other work in its spin: " mtext[k]; exit }
            if (base_of(mplace[s]) != base_of(mplace[w])) { print "writes " mplace[s] " and spins on " mplace[w] ", not one line or a known distance apart"; exit }
            apart = offset_of(mplace[w]) - offset_of(mplace[s])
            if (apart < 0) apart = -apart
            if (apart != want_apart) { print "spins on a line " apart " bytes from the one it writes (expected " want_apart ")"; exit }
            print "ok " stores + 0 " stores, " loads + 0 " loads, " rmws + 0 " read-modify-writes; the spin its " waits " alone, " apart " bytes from the line written"
        }' <<<"$text")
    if [[ $verdict == ok* ]]; then
        echo "ok: $2: ${verdict#ok }"
    else
        fail "$2 $verdict"
    fi
}

# No inlined copy, clone or specialisation of the generator anywhere; RandomBelow is one
# real global function that the timed loops call, and it does its whole work.
check_generator() { # kernels random
    local kernels=$1 random=$2 clones gen seed_refs muls
    clones=$({ nm "$kernels"; nm "$random"; } 2>/dev/null | grep -E 'RandomBelow' | grep -vE ' [TU] _Z11RandomBelowj$')
    if [ -n "$clones" ]; then
        fail "RandomBelow was cloned or specialised: $clones"
    fi
    if ! nm "$random" | grep -qE ' T _Z11RandomBelowj$'; then
        fail "RandomBelow is not a global function in $random"
    fi
    if ! nm "$kernels" | grep -qE ' U _Z11RandomBelowj$'; then
        fail "the timed loops do not call the shared RandomBelow"
    fi
    # Its whole work: load and store GlobalSeed, one multiply-add, one widening multiply.
    gen=$(body "$random" _Z11RandomBelowj)
    seed_refs=$(count "$gen" 'R_X86_64_(PC32|GOTPCRELX?)[[:space:]]+GlobalSeed')
    muls=$(count "$gen" '(imul|mul)')
    if [ "$seed_refs" -lt 1 ] || [ "$muls" -lt 2 ]; then
        fail "RandomBelow does not do its whole work ($seed_refs GlobalSeed references, $muls multiplies)"
    else
        echo "ok: RandomBelow: $seed_refs GlobalSeed references, $muls multiplies"
    fi
}

while read -r role name check rest; do
    [ -z "$role" ] && continue
    if [ -z "${objects[$role]:-}" ]; then
        echo "skipped: $name (no $role object given)"
        continue
    fi
    "check_$check" "${objects[$role]}" "$name" "$rest"
done <<<"$expectations"

if [ -n "${objects[kernels]:-}" ] && [ -n "${objects[random]:-}" ]; then
    check_generator "${objects[kernels]}" "${objects[random]}"
fi
exit $status
