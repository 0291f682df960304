#!/usr/bin/env bash
# Installs what is missing, builds the program in Release mode and makes the Debian package
# with cpack (cmake/Packaging.cmake), then says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The "release" preset of CMakePresets.json: the program alone, in build-release.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"

out=build-release/package
log=$(cpack --config build-release/CPackConfig.cmake -G DEB -B "$out" 2>&1) ||
    { echo "$log" >&2; echo "cpack failed" >&2; exit 1; }
# cpack names what it made: "CPack: - package: /path/vemra_<version>_<arch>.deb generated."
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$log" | tail -1)
[ -n "$deb" ] && [ -f "$deb" ] || { echo "$log" >&2; echo "cpack made no .deb" >&2; exit 1; }
echo "Debian package: $deb"
echo "Install it with: sudo apt-get install $deb"
