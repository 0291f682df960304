#!/usr/bin/env bash
# Installs what is missing, builds the whole test suite and runs it; then the same suite
# built with the address and undefined-behaviour sanitizers (skip it with
# VEMRA_SKIP_SANITIZE=1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-tests -j"$jobs"
(cd build-tests && ctest --output-on-failure -j"$jobs")

if [ "${VEMRA_SKIP_SANITIZE:-0}" != 1 ]; then
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVEMRA_SANITIZE=ON -DVEMRA_BUILD_PERF=OFF >/dev/null
    cmake --build build-sanitize -j"$jobs"
    (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" \
        ctest --output-on-failure -j"$jobs")
fi
