#!/usr/bin/env bash
# Installs what the build needs, then configures and builds Tarvo in Release.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh"
tarvo_configure_and_build
