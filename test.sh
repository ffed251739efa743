#!/usr/bin/env bash
# Installs what the build needs, builds Tarvo with its tests and runs every test.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh"
tarvo_configure_and_build -DTARVO_BUILD_TESTS=ON
ctest --test-dir "$TARVO_BUILD_DIR" --output-on-failure --parallel "$TARVO_JOBS"
