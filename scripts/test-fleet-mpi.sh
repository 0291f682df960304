#!/usr/bin/env bash
# A fleet on one machine: Open MPI's mpirun starts 2 ranks of a quick summary that write
# out/HOST-RANK.json, and fleet reads the two files back; then the refusals a launcher's
# users meet: an output name every rank would share, a folder without results, a file of
# another test. Usage: scripts/test-fleet-mpi.sh [VEMRA-CLI] (default build-tests/app/vemra-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build-tests/app/vemra-cli}")
work=$(mktemp -d /tmp/vemra-fleet-mpi-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir out empty

# mpirun refuses root without both of these; 2 ranks on fewer cores need --oversubscribe.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
launch() { mpirun -np 2 --oversubscribe "$@"; }
fail() { echo "test-fleet-mpi: $*" >&2; exit 1; }

# Output names the two ranks would share are refused before anything is measured.
for name in out/same.json 'out/%h.json'; do
    if launch "$cli" summary --quick --json "$name" >log 2>&1; then
        fail "--json $name was accepted under mpirun"
    fi
    grep -q "under a launcher (OMPI_COMM_WORLD_RANK=" log || { cat log; fail "no refusal of $name"; }
    [ -z "$(ls out)" ] || fail "a refused run wrote $(ls out)"
done

# The real run: both ranks at once (each file says the other measured beside it).
launch "$cli" summary --quick --json 'out/%h-%r.json' >log 2>&1 || { cat log; fail "the run failed"; }
host=$(hostname -s)
for rank in 0 1; do
    [ -s "out/$host-$rank.json" ] || fail "out/$host-$rank.json is missing"
    jq -e --arg h "$(hostname)" '.machine.host == $h' "out/$host-$rank.json" >/dev/null ||
        fail "out/$host-$rank.json does not name the host"
done

# --one-per-node: the two ranks take turns through the host's lock file (a few seconds).
mkdir turns locks
launch "$cli" latency-sweep --max-size 64K --repeats 1 --one-per-node --lock-dir locks \
    --json 'turns/%h-%r.json' >log 2>&1 || { cat log; fail "the run in turns failed"; }
[ -e "locks/vemra-$host.lock" ] || fail "no lock file for $host"
[ "$(ls turns | wc -l)" = 2 ] || fail "the runs in turns wrote $(ls turns)"
if grep -q "ranks of the launcher" turns/*.json; then fail "ranks in turns say they measured together"; fi

"$cli" fleet out --json fleet.json --csv fleet.csv >table.txt
cat table.txt
grep -q "^fleet: 2 machines of summary" table.txt || fail "the table is not of the 2 files"
grep -q "ranks of the launcher were started on this host at once" table.txt ||
    fail "the table does not say the ranks measured together"
[ "$(jq '.machines | length' fleet.json)" = 2 ] || fail "fleet.json does not hold 2 machines"
[ "$(wc -l <fleet.csv)" = 4 ] || fail "fleet.csv is not a header, 2 machines and the median"

# Bad inputs: one line, exit 2.
refused() {
    local expect=$1
    shift
    set +e
    "$cli" "$@" >log 2>&1
    local code=$?
    set -e
    [ "$code" = 2 ] || { cat log; fail "$* ended with $code, not 2"; }
    [ "$(wc -l <log)" = 1 ] || { cat log; fail "$* said more than one line"; }
    grep -q "$expect" log || { cat log; fail "$*: no \"$expect\""; }
}
refused "holds no result files" fleet empty
refused "no file of the test \"latency-sweep\"" fleet out --test latency-sweep
refused "no such file or folder" fleet out/missing.json
echo "test-fleet-mpi: passed"
