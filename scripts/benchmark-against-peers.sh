#!/usr/bin/env bash
# Installs three open-source peers from Debian's archive, builds the Tarvo VST3
# and the peer benchmark in Release, and prints each one's share of a core side
# by side. Arguments go to the benchmark (e.g. --rounds 5). Not part of test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/headless-display.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh" zam-plugins lsp-plugins-lv2 calf-plugins
cmake -S "$TARVO_ROOT" -B "$TARVO_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCHMARKS=ON
cmake --build "$TARVO_BUILD_DIR" --parallel "$TARVO_JOBS" --target tarvo_peer_bench
# The plug-in's JUCE connects to a display when it loads, to :0 when none is
# set; if that display went away mid-run it would end the run, so without a
# display the benchmark gets one of its own.
tarvo_ensure_display
"$TARVO_BUILD_DIR/bench/tarvo_peer_bench" "$@"
