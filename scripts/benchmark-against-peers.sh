#!/usr/bin/env bash
# Installs three open-source peers from Debian's archive, builds the Tarvo VST3
# and the peer benchmark in Release, and prints each one's share of a core side
# by side. Arguments go to the benchmark (e.g. --rounds 5). Not part of test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/headless-display.sh"

peer_packages=(zam-plugins lsp-plugins-lv2 calf-plugins)

install_missing_peers() {
  local missing=() package
  for package in "${peer_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi

  echo "Installing the peers from Debian's packages: ${missing[*]}"
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

"$TARVO_ROOT/scripts/setup-dependencies.sh"
install_missing_peers
cmake -S "$TARVO_ROOT" -B "$TARVO_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCHMARKS=ON
cmake --build "$TARVO_BUILD_DIR" --parallel "$TARVO_JOBS" --target tarvo_peer_bench
# The plug-in's JUCE connects to a display when it loads, to :0 when none is
# set; if that display went away mid-run it would end the run, so without a
# display the benchmark gets one of its own.
tarvo_ensure_display
"$TARVO_BUILD_DIR/bench/tarvo_peer_bench" "$@"
