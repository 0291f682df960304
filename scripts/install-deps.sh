#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program, and
# the locales the tests use. Safe to run again; skips apt when all is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fontconfig
  xvfb xdotool x11-utils imagemagick libx11-dev desktop-file-utils jq
  openbox
  locales binutils
  libhwloc-dev nlohmann-json3-dev libcli11-dev
  help2man man-db dpkg-dev bash-completion zsh
  openmpi-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the formatting and report tests switch to.
need_locales=(en_US.UTF-8 de_DE.UTF-8 fr_FR.UTF-8)
gen=0
for l in "${need_locales[@]}"; do
  norm=$(echo "$l" | sed 's/UTF-8/utf8/')
  if ! locale -a 2>/dev/null | grep -qix "$norm"; then
    $SUDO sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    gen=1
  fi
done
if [ $gen -eq 1 ]; then $SUDO locale-gen >/dev/null; fi
