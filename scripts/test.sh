#!/usr/bin/env bash
# Installs what is missing, then runs the stages below in turn and prints how long each took.
# Every stage but the first can be skipped with its variable set to 1:
#
#   suite      the test suite and benchmarks (preset "tests", unity batches, every header also
#              compiled on its own) and ctest
#   release    VEMRA_SKIP_RELEASE: what users build and run (scripts/test-release.sh):
#              scripts/run.sh headless on the "release" preset, its files checked; the Debian
#              package made, installed, run and removed
#   mpi        VEMRA_SKIP_MPI: two ranks of a summary under mpirun and fleet on their files
#              (scripts/test-fleet-mpi.sh)
#   metrics    VEMRA_SKIP_METRICS: every engine verb's --openmetrics file checked by promtool, and
#              the shipped alerting rules (scripts/test-openmetrics.sh)
#   numa       VEMRA_SKIP_NUMA: vemra-cli in two emulated machines of several NUMA nodes
#              (scripts/test-numa-qemu.sh; x86-64 hosts)
#   sanitize   VEMRA_SKIP_SANITIZE: the suite built with the address and undefined-behaviour
#              sanitizers (preset "sanitize") and run
#   aarch64    VEMRA_SKIP_AARCH64: the 64-bit Arm build checked under emulation
#              (scripts/test-aarch64.sh; x86-64 hosts)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

timings=()
# stage NAME SKIP_VARIABLE COMMAND...: runs COMMAND unless SKIP_VARIABLE is 1, and times it.
stage() {
    local name=$1 skip=$2
    shift 2
    if [ -n "$skip" ] && [ "${!skip:-0}" = 1 ]; then
        echo "test.sh: stage $name skipped ($skip=1)"
        timings+=("$(printf '%-9s skipped' "$name")")
        return
    fi
    echo "== test.sh: stage $name"
    running=$name
    started=$SECONDS
    "$@"
    timings+=("$(printf '%-9s %4d s' "$name" $((SECONDS - started)))")
    running=""
}
running=""
started=0
report_timings() {
    [ -z "$running" ] || timings+=("$(printf '%-9s %4d s, FAILED' "$running" $((SECONDS - started)))")
    echo "test.sh: stage times"
    printf '  %s\n' "${timings[@]}"
}
trap report_timings EXIT

suite() {
    # The build configurations are the presets of CMakePresets.json (build-tests here).
    cmake --preset tests >/dev/null
    cmake --build --preset tests -j"$jobs"
    ctest --preset tests -j"$jobs"
}
sanitize() {
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize -j"$jobs"
    # The test preset turns the leak check on, with fontconfig's caches suppressed
    # (ASAN_OPTIONS=detect_leaks=1, LSAN_OPTIONS=suppressions=tests/lsan.supp).
    ctest --preset sanitize -j"$jobs"
}

stage suite "" suite
stage release VEMRA_SKIP_RELEASE bash scripts/test-release.sh
stage mpi VEMRA_SKIP_MPI bash scripts/test-fleet-mpi.sh build-tests/app/vemra-cli
stage metrics VEMRA_SKIP_METRICS bash scripts/test-openmetrics.sh build-tests/app/vemra-cli
stage numa VEMRA_SKIP_NUMA bash scripts/test-numa-qemu.sh build-tests/app/vemra-cli
stage sanitize VEMRA_SKIP_SANITIZE sanitize
stage aarch64 VEMRA_SKIP_AARCH64 bash scripts/test-aarch64.sh
