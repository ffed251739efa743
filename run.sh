#!/usr/bin/env bash
# Installs what the build needs, builds Tarvo in Release, installs the VST3 and
# LV2 into the user's plug-in folders and renders a test signal through the
# installed VST3.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

artefacts_dir="$TARVO_BUILD_DIR/source/plugin/Tarvo_artefacts/Release"
render_program="$TARVO_BUILD_DIR/source/host/tarvo-render"

# Replaces any older copy, so that hosts never see two bundles of one plug-in.
install_bundle() {
  local bundle="$1" folder="$2"
  mkdir -p "$folder"
  rm -rf "$folder/$(basename "$bundle")"
  cp -R "$bundle" "$folder/"
  echo "Installed $folder/$(basename "$bundle")"
}

"$TARVO_ROOT/scripts/setup-dependencies.sh"
tarvo_configure_and_build

install_bundle "$artefacts_dir/VST3/Tarvo.vst3" "$HOME/.vst3"
install_bundle "$artefacts_dir/LV2/Tarvo.lv2" "$HOME/.lv2"

"$render_program" --generate 10 \
  --plugin "$HOME/.vst3/Tarvo.vst3" \
  --output "$TARVO_BUILD_DIR/render/tarvo-test-signal.wav"
