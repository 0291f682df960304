#!/usr/bin/env bash
# Builds the Qt-free part of Vemra (the engine, the result files and their tests) for 64-bit
# Arm with Debian's cross compiler and runs its tests under qemu's user-mode emulator, with
# the machine-code checks reading the Arm objects. The figures measured under emulation mean
# nothing; the tests check shape, validation and the Arm code paths. The binaries stay in
# build-aarch64/.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_if_needed() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

native=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static cmake
    pkgconf nlohmann-json3-dev)
arm=(libhwloc-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
missing=()
for package in "${native[@]}" "${arm[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    dpkg --print-foreign-architectures | grep -qx arm64 ||
        sudo_if_needed dpkg --add-architecture arm64
    sudo_if_needed apt-get update -q
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVEMRA_CORE_ONLY=ON >/dev/null
cmake --build build-aarch64 -j"$jobs"
ctest --test-dir build-aarch64 -j"$jobs" --output-on-failure --timeout "${VEMRA_AARCH64_TEST_TIMEOUT:-120}"
