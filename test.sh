#!/usr/bin/env bash
# Installs what the build needs, builds Tarvo with its tests and runs every test,
# then runs the concurrency tests again in a thread-sanitizer build.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
source "$(dirname "$0")/scripts/headless-display.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh"
tarvo_configure_and_build -DTARVO_BUILD_TESTS=ON
tarvo_ensure_display
ctest --test-dir "$TARVO_BUILD_DIR" --output-on-failure --parallel "$TARVO_JOBS"

tsan_dir="$TARVO_BUILD_DIR-tsan"
cmake -S "$TARVO_ROOT" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZER=thread -DTARVO_BUILD_TESTS=ON
cmake --build "$tsan_dir" --parallel "$TARVO_JOBS" --target tarvo_processor_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" \
  ctest --test-dir "$tsan_dir" --output-on-failure -R "FromAnotherThread"
