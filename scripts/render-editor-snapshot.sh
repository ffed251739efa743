#!/usr/bin/env bash
# Renders the editor, with the processor fed a test signal so the band traces
# and gain-reduction markers move, to docs/editor.png (or the path given).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/headless-display.sh"

output="${1:-$TARVO_ROOT/docs/editor.png}"
cmake -S "$TARVO_ROOT" -B "$TARVO_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$TARVO_BUILD_DIR" --parallel "$TARVO_JOBS" --target tarvo_editor_snapshot
tarvo_ensure_display
"$TARVO_BUILD_DIR/tests/editor/tarvo_editor_snapshot" "$output"
