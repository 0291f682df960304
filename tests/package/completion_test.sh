#!/usr/bin/env bash
# The bash completion of vemra-cli, as Tab would run it: each case is the command line typed so
# far (the word under the cursor last, empty after a trailing space) and what Tab offers.
# Usage: completion_test.sh COMPLETION-SCRIPT
set -uo pipefail
export LC_ALL=C
script=$1
# shellcheck source=/dev/null
source "$script" || { echo "FAIL: $script does not load"; exit 1; }
[ "$(complete -p vemra-cli 2>/dev/null)" = "complete -F _vemra_cli vemra-cli" ] ||
    { echo "FAIL: no completion registered for vemra-cli"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/base.json" "$work/bandwidth.json" "$work/other.txt"
mkdir "$work/locks"

# line <TAB> offered words, sorted, one space apart
cases="
vemra-cli ba	bandwidth bandwidth-sweep
vemra-cli latency	latency latency-graph latency-sweep
vemra-cli 	bandwidth bandwidth-sweep compare core-to-core fleet info latency latency-graph latency-sweep loaded-latency mlp numa overhead summary
vemra-cli --v	--version
vemra-cli latency-sweep --pa	--pages --pattern
vemra-cli latency-sweep --pages 	2m 4k
vemra-cli latency-sweep --pages = 2	2m
vemra-cli latency-sweep --pattern r	random
vemra-cli bandwidth-sweep --kernels 	copy copy-nt mix-1-1 mix-2-1 mix-3-1 read triad write write-nt
vemra-cli bandwidth-sweep --kernels read,wr	read,write read,write-nt
vemra-cli bandwidth-sweep --repeats 3 --ma	--max-size
vemra-cli bandwidth --no-realtime --it	--iterations
vemra-cli mlp --ma	--max-chains
vemra-cli latency-sweep --me	--memory-node
vemra-cli numa --k	--kernel --kind
vemra-cli bandwidth --iterations 	
vemra-cli info ba	
vemra-cli compare $work/ba	$work/bandwidth.json $work/base.json
vemra-cli latency-graph --chart $work/o	$work/other.txt
vemra-cli summary --lock-dir $work/	$work/locks
"

failed=0
while IFS=$'\t' read -r line expected; do
    [ -n "$line" ] || continue
    line=${line//\$work/$work} expected=${expected//\$work/$work}
    read -ra COMP_WORDS <<<"$line"
    # A trailing space starts a new, empty word.
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vemra_cli
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line<Tab>' offers '$got', expected '$expected'"
        failed=1
    fi
done <<<"$cases"
[ $failed = 0 ] && echo "all completions as expected"
exit $failed
