#!/usr/bin/env bash
# Installs what is missing, builds the whole test suite and runs it; then the same suite
# built with the address and undefined-behaviour sanitizers (skip it with
# VEMRA_SKIP_SANITIZE=1); then, on x86-64, the 64-bit Arm build checked under emulation
# (scripts/test-aarch64.sh; skip it with VEMRA_SKIP_AARCH64=1). After the first suite, two
# ranks of a summary under mpirun and fleet on their files (scripts/test-fleet-mpi.sh), and
# vemra-cli in emulated machines with several NUMA nodes (scripts/test-numa-qemu.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# The build configurations are the presets of CMakePresets.json (folders build-tests and
# build-sanitize).
cmake --preset tests >/dev/null
cmake --build --preset tests -j"$jobs"
ctest --preset tests -j"$jobs"

# A fleet under Open MPI's mpirun on this machine (about a minute; skip it with
# VEMRA_SKIP_MPI=1).
if [ "${VEMRA_SKIP_MPI:-0}" != 1 ]; then
    bash scripts/test-fleet-mpi.sh build-tests/app/vemra-cli
fi

# Two emulated machines of several NUMA nodes, booted with qemu (TCG) on Debian's kernel
# (about a minute, and the kernel's download once; skip it with VEMRA_SKIP_NUMA=1; x86-64
# hosts only).
if [ "${VEMRA_SKIP_NUMA:-0}" != 1 ]; then
    bash scripts/test-numa-qemu.sh build-tests/app/vemra-cli
else
    echo "test.sh: the emulated NUMA machines are skipped (VEMRA_SKIP_NUMA=1)"
fi

if [ "${VEMRA_SKIP_SANITIZE:-0}" != 1 ]; then
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize -j"$jobs"
    # The test preset turns the leak check on, with fontconfig's caches suppressed
    # (ASAN_OPTIONS=detect_leaks=1, LSAN_OPTIONS=suppressions=tests/lsan.supp).
    ctest --preset sanitize -j"$jobs"
fi

if [ "${VEMRA_SKIP_AARCH64:-0}" != 1 ]; then
    bash scripts/test-aarch64.sh
fi
