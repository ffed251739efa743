#!/usr/bin/env bash
# Installs, from Debian's package archive, whatever the build, the tests and the
# headless display need and the machine lacks, and any further packages named
# as arguments. Nothing else is downloaded.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  juce-modules-source
  libgtest-dev libgmock-dev libbenchmark-dev
  libhwy-dev
  libasound2-dev libjack-jackd2-dev jackd2
  libfreetype-dev libfontconfig1-dev libcairo2-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libgl-dev
  lv2-dev lilv-utils procps gdb
  libsndfile1-dev libacl1-dev locales
  xvfb xauth openbox
  fonts-inter fonts-noto-mono
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing from Debian's packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
