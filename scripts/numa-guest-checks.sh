#!/bin/sh
# The checks inside an emulated NUMA guest (busybox sh; scripts/test-numa-qemu.sh packs this
# file as the initramfs's /checks.sh). One line per check, PASS or FAIL, then a count.
# The figures measured under emulation mean nothing: shapes, names, placement and refusals.
#
# Usage: numa-guest-checks.sh a|b
#   a: nodes 0 and 1, processors 0-1 and 2-3, in 2 sockets;
#   b: nodes 0 and 1 as a, in 1 socket, and node 2 with memory and no processor.
guest=$1
cli=vemra-cli
passed=0
failed=0
pass() {
    echo "PASS: $*"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}
check() { # check NAME COMMAND... : PASS when the command succeeds
    local name=$1
    shift
    if "$@" >/dev/null; then pass "$name"; else fail "$name"; fi
}
# run NAME ARGS...: vemra-cli ARGS with its output in NAME.out and NAME.err; false when it
# failed, with its first error lines shown.
run() {
    local name=$1
    shift
    if "$cli" "$@" >"$name.out" 2>"$name.err"; then return 0; fi
    echo "  vemra-cli $* exited $?:"
    head -n 5 "$name.err" | sed 's/^/  | /'
    return 1
}
# refused NAME EXPECT ARGS...: vemra-cli ARGS ends with exit 2 and one line holding EXPECT,
# and measures nothing (no file written).
refused() {
    local name=$1 expect=$2 code
    shift 2
    "$cli" "$@" --json "$name.json" >"$name.out" 2>&1
    code=$?
    if [ "$code" = 2 ] && [ "$(wc -l <"$name.out")" = 1 ] && grep -q -- "$expect" "$name.out" &&
        [ ! -e "$name.json" ]; then
        pass "$name: refused ($(cat "$name.out"))"
    else
        fail "$name: vemra-cli $* exited $code, wanted 2 and one line with '$expect':"
        head -n 5 "$name.out" | sed 's/^/  | /'
    fi
}

case $guest in
a)
    nodes="0 1"
    cpu_nodes="0 1"
    packages=2
    ;;
b)
    nodes="0 1 2"
    cpu_nodes="0 1"
    packages=1
    ;;
*)
    echo "FAIL: no guest shape '$guest' on the kernel's command line"
    exit 1
    ;;
esac
node_count=$(echo $nodes | wc -w)

# The guest is the machine it should be: the kernel sees the nodes, their processors and
# the packages (otherwise every other check would be testing the emulator).
shape_seen() {
    [ "$(ls -d /sys/devices/system/node/node* | wc -l)" = "$node_count" ] &&
        [ "$(cat /sys/devices/system/node/node0/cpulist)" = 0-1 ] &&
        [ "$(cat /sys/devices/system/node/node1/cpulist)" = 2-3 ] &&
        { [ "$guest" = a ] || [ -z "$(cat /sys/devices/system/node/node2/cpulist)" ]; } &&
        [ "$(sort -u /sys/devices/system/cpu/cpu*/topology/physical_package_id | wc -l)" = \
            "$packages" ]
}
check "the kernel sees $node_count nodes and $packages package(s)" shape_seen
for dir in /sys/devices/system/node/node*; do
    echo "  ${dir##*/}: processors '$(cat "$dir/cpulist")', $(awk '/MemTotal/ { print $4 " kB" }' \
        "$dir/meminfo"), distances $(cat "$dir/distance")"
done
l3=/sys/devices/system/cpu/cpu0/cache/index3/shared_cpu_list
echo "  L3 of processor 0 shared with $(cat $l3 2>/dev/null || echo '(no L3)')"

# info: the machine record and the text list every node, with its processors, memory and
# the kernel's distances.
if run info info --json info.json; then
    pass "info runs"
    distances=$(cat /sys/devices/system/node/node*/distance | jq -R . | jq -s -c .)
    check "info: the machine record lists nodes $nodes, their processors and distances" \
        jq -e --arg want "$nodes" --argjson distances "$distances" '.machine.numa_nodes as $n
            | ([$n[] | .node | tostring] | join(" ")) == $want
            and $n[0].processors == [0, 1] and $n[1].processors == [2, 3]
            and ($n[2] // {processors: []}).processors == []
            and all($n[]; .memory_bytes > 0)
            and [$n[] | .distances | map(tostring) | join(" ")] == $distances' info.json
    info_text_nodes() {
        [ "$(grep -c '^NUMA node [0-9]*: ' info.out)" = "$node_count" ] &&
            grep -q '^NUMA node 1: processors 2-3, [0-9.]*M, distances ' info.out &&
            { [ "$guest" = a ] || grep -q '^NUMA node 2: no processors, ' info.out; }
    }
    check "info: the text has a line per node, its processors, memory and distances" \
        info_text_nodes
else
    fail "info runs"
fi

# A small latency sweep and core-to-core over all processors.
check "latency-sweep to 1M" run sweep latency-sweep --max-size 1M --repeats 1 --json sweep.json
if run c2c core-to-core --repeats 1 --json c2c.json; then
    pass "core-to-core: $(jq '.points | length' c2c.json) pairs"
    sed 's/^/  | /' c2c.out
    # The pairs of processors 0-1 and 2-3 are told apart by package in a, by node in b.
    [ "$guest" = a ] && across=packages || across="NUMA nodes"
    check "core-to-core: the far pairs are across $across" grep -q "across $across" c2c.out
else
    fail "core-to-core runs"
fi

# Placement: the block bound to the node asked for, as the kernel reports its pages; every
# node with memory in turn, the one without processors too, and once for the bandwidth
# sweep's arrays. A node that is not there is refused before anything runs.
placed_on() { # placed_on FILE NODE
    jq -e --arg n "$2" '.settings.memory_node == ($n | tonumber)
        and (.settings.node_bytes_obtained | keys) == [$n]
        and .settings.node_bytes_obtained[$n] > 0' "$1"
}
for node in $nodes; do
    if run "place-$node" latency-sweep --max-size 1M --repeats 1 --memory-node "$node" \
        --json "place-$node.json"; then
        check "latency-sweep --memory-node $node: the block is on node $node" \
            placed_on "place-$node.json" "$node"
    else
        fail "latency-sweep --memory-node $node runs"
    fi
done
if run bw-place bandwidth-sweep --size 1M --kernels read --threads 1 --repeats 1 \
    --memory-node 1 --json bw-place.json; then
    check "bandwidth-sweep --memory-node 1: the arrays are on node 1" \
        placed_on bw-place.json 1
else
    fail "bandwidth-sweep --memory-node 1 runs"
fi
# Latency under load binds the chase's block and the load arrays alike: both are counted.
if run loaded-place loaded-latency --size 1M --delays 0 --threads 1 --repeats 1 \
    --memory-node 1 --json loaded-place.json; then
    check "loaded-latency --memory-node 1: the chase's block and the load arrays are on node 1" \
        placed_on loaded-place.json 1
    check "loaded-latency --memory-node 1: both blocks are counted" \
        jq -e '.settings.node_blocks == 2' loaded-place.json
else
    fail "loaded-latency --memory-node 1 runs"
fi
refused "latency-sweep --memory-node 7" "node 7" latency-sweep --max-size 1M --memory-node 7
# Node 2's 256M cannot hold a block the machine as a whole has room for.
if [ "$guest" = b ]; then
    refused "latency-sweep --max-size 300M --memory-node 2" "node 2" \
        latency-sweep --max-size 300M --memory-node 2
fi

# numa: a latency and a bandwidth matrix, a row per node with processors, a column per node
# with memory (the node without processors a column only), every figure positive.
if run numa numa --size 1M --repeats 1 --json numa.json; then
    pass "numa runs"
    sed 's/^/  | /' numa.out
    check "numa: the time estimate comes first" grep -qE '^numa: .* (about [0-9]+|under 1) s$' numa.err
    check "numa: each column's blocks are on the column's node" \
        jq -e '(.settings.node_bytes_obtained | keys) == (.settings.to_nodes | map(tostring))
            and all(.settings.node_bytes_obtained | to_entries[]; (.value | keys) == [.key])' \
        numa.json
    check "numa: the table says where the blocks landed" \
        grep -q "^memory: each column's blocks bound to its node, all .* there$" numa.out
    # The console matrices: a column per node, a row per node with processors.
    header=$(echo $nodes | sed 's/\([0-9]\)/node \1/g')
    rows=$(echo $cpu_nodes | sed 's/\([0-9]\)/node \1/g')
    check "numa: the console matrices have columns '$header' and rows '$rows'" \
        awk -v header="$header" -v rows="$rows" '
            /^(latency, ns|bandwidth, GB\/s)$/ { matrix = 1; seen = ""; next }
            matrix && /remote/ { gsub(/ +/, " "); sub(/^ /, ""); sub(/ [^ ]+$/, "");
                                  if ($0 != header) bad = 1; next }
            matrix && /^  node [0-9]/ { seen = seen (seen == "" ? "" : " ") $1 " " $2; next }
            matrix { if (seen != rows) bad = 1; matrix = 0; matrices++ }
            END { if (matrix && seen != rows) bad = 1; exit bad || matrices + matrix != 2 }' \
        numa.out
    for kind in latency bandwidth; do
        check "numa: the $kind matrix is from nodes $cpu_nodes to nodes $nodes" \
            jq -e --arg kind "$kind" --arg from "$cpu_nodes" --arg to "$nodes" '
                ([.points[] | select(.kind == $kind) | [.from, .to]] | sort) ==
                [($from | split(" ")[] | tonumber) as $f | ($to | split(" ")[] | tonumber) as $t
                 | [$f, $t]]
                and all(.points[] | select(.kind == $kind); .value > 0)' numa.json
    done
else
    fail "numa runs"
fi
# Rows are nodes with processors: one without is refused as a row, and so is a node that
# is not there.
refused "numa --from 7" "node 7 does not exist" numa --size 1M --from 7
if [ "$guest" = b ]; then
    refused "numa --from 2" "node 2 has no processors" numa --size 1M --from 2
    if run numa-cell numa --size 1M --repeats 1 --kind latency --from 1 --to 2 \
        --json numa-cell.json; then
        check "numa --from 1 --to 2: one latency cell, from node 1 to node 2" \
            jq -e '[.points[] | [.kind, .from, .to]] == [["latency", 1, 2]]' numa-cell.json
    else
        fail "numa --from 1 --to 2 runs"
    fi
fi

# summary: beside the local Memory row, the nearest and the farthest other node's memory as
# seen from the measuring processor's node (one line when they are the same node).
if run summary summary --quick --size 8M --repeats 1 --json summary.json; then
    pass "summary runs"
    grep 'remote memory' summary.out | sed 's/^/  | /'
    remote_lines() {
        if [ "$guest" = a ]; then
            grep -q '^ *remote memory: node 1 (distance 21 from node 0), Memory 8M: ' summary.out
        else
            grep -q '^ *nearest remote memory: node 1 (distance 12 from node 0), Memory 8M: ' \
                summary.out &&
                grep -q '^ *farthest remote memory: node 2 (distance 20 from node 0), Memory 8M: ' \
                    summary.out
        fi && ! grep 'remote memory' summary.out | grep -q 'not measured'
    }
    check "summary: the remote memory lines name the nodes and are measured" remote_lines
else
    fail "summary runs"
fi

echo "$passed passed checks, $failed failed"
[ "$failed" = 0 ]
