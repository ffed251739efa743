#!/usr/bin/env bash
# Rewrites the reference renders and pictures in tests/data from the code as it
# is now. Run it only when a change to the sound or the picture is meant; the
# reference tests compare against these files.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/headless-display.sh"

cmake -S "$TARVO_ROOT" -B "$TARVO_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=ON
cmake --build "$TARVO_BUILD_DIR" --parallel "$TARVO_JOBS" --target tarvo_processor_tests tarvo_editor_tests
tarvo_ensure_display
export TARVO_REGENERATE_REFERENCES=1
"$TARVO_BUILD_DIR/tests/processor/tarvo_processor_tests" --gtest_filter='*Reference*'
"$TARVO_BUILD_DIR/tests/editor/tarvo_editor_tests" --gtest_filter='*Reference*'
