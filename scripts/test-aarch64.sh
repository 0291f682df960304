#!/usr/bin/env bash
# Builds Vemra for 64-bit Arm with Debian's cross compiler and the arm64 libraries of
# multiarch, and checks it under qemu's user-mode emulator: both programs (vemra with its
# windows, and vemra-cli), the Qt-free test suites (the engine, the result files, the
# counter, the processor's name, the machine-code checks reading the Arm objects), and a
# smoke run of vemra-cli's main verbs. The figures measured under emulation mean nothing;
# the tests check shape, validation and the Arm code paths. The binaries stay in
# build-aarch64/ (app/vemra, app/vemra-cli).
#
# On an Arm machine there is nothing to cross-build: scripts/test.sh's native builds are
# already the Arm builds, and this script says so and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -m)" = aarch64 ]; then
    echo "test-aarch64.sh: this machine is 64-bit Arm; the native test suite is the Arm one."
    exit 0
fi

sudo_if_needed() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# The build machine's tools (the cross compiler, Qt's code generators, qemu, jq) and the
# arm64 libraries. libc6:arm64 is what the programs run on under qemu.
native=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static cmake make pkgconf
    qt6-base-dev-tools nlohmann-json3-dev libcli11-dev jq)
arm=(libc6:arm64 libstdc++6:arm64 qt6-base-dev:arm64 libgl-dev:arm64 libx11-dev:arm64
    libjpeg-dev:arm64 libhwloc-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
missing=()
for package in "${native[@]}" "${arm[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx arm64 ||
        sudo_if_needed dpkg --add-architecture arm64
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
# Unity builds as in the native test build; the window suites stay out (VEMRA_QT_TESTS).
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVEMRA_QT_TESTS=OFF -DVEMRA_BUILD_PERF=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build build-aarch64 -j"$jobs"
for program in build-aarch64/app/vemra build-aarch64/app/vemra-cli; do
    aarch64-linux-gnu-readelf -h "$program" | grep -q "Machine: *AArch64" ||
        { echo "test-aarch64.sh: $program was not built for aarch64" >&2; exit 1; }
done

# Emulation is slow and its clock coarse: generous time limits, the tests otherwise as built.
ctest --test-dir build-aarch64 -j"$jobs" --output-on-failure \
    --timeout "${VEMRA_AARCH64_TEST_TIMEOUT:-300}"

# qemu's default processor has SVE (512-bit vectors), so the run above tested the SVE kernels.
# Once more at 128-bit vectors, and on a processor without SVE, which binds the NEON ones.
for cpu in max,sve-default-vector-length=16 cortex-a72; do
    echo "The kernels on a qemu $cpu:"
    QEMU_CPU=$cpu qemu-aarch64-static build-aarch64/tests/hierarchy/test_bandwidth \
        --gtest_filter='Lengths/KernelAgainstItsRow.*' --gtest_brief=1
done

bash scripts/smoke-cli.sh build-aarch64/app/vemra-cli qemu-aarch64-static
