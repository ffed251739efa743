#!/usr/bin/env bash
# Installs what the build needs, builds Tarvo with its tests and runs every test,
# then runs the concurrency tests again in a thread-sanitizer build, and the
# processor's tests and tarvo-render's tests in an address and
# undefined-behaviour sanitizer build. Each sanitizer build compiles only the
# test programs it runs.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
source "$(dirname "$0")/scripts/headless-display.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh"
tarvo_configure_and_build -DTARVO_BUILD_TESTS=ON
tarvo_ensure_display
ctest --test-dir "$TARVO_BUILD_DIR" --output-on-failure --parallel "$TARVO_JOBS"

tsan_dir="$TARVO_BUILD_DIR-tsan"
cmake -S "$TARVO_ROOT" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZER=thread \
  -DTARVO_BUILD_TESTS=ON -DTARVO_BUILD_BENCHMARKS=OFF
cmake --build "$tsan_dir" --parallel "$TARVO_JOBS" --target tarvo_processor_tests tarvo_editor_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" \
  ctest --test-dir "$tsan_dir" --output-on-failure -R "FromAnotherThread"

asan_dir="$TARVO_BUILD_DIR-asan"
cmake -S "$TARVO_ROOT" -B "$asan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZER=address \
  -DTARVO_BUILD_TESTS=ON -DTARVO_BUILD_BENCHMARKS=OFF
cmake --build "$asan_dir" --parallel "$TARVO_JOBS" --target tarvo_processor_tests tarvo_render_tests
export ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$TARVO_ROOT/tests/render/library-leaks.supp print_suppressions=0"
"$asan_dir/tests/processor/tarvo_processor_tests"
# The renderer runs as a child process of its tests and inherits the options.
# Memory is measured in the plain build: the sanitizer's own bookkeeping
# would swamp it.
"$asan_dir/tests/render/tarvo_render_tests" --gtest_filter='-*MemoryDoesNotGrow*'
