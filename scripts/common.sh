# Shared by run.sh and test.sh: where the build goes and how it is configured.
TARVO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARVO_BUILD_DIR="${TARVO_BUILD_DIR:-$TARVO_ROOT/build}"
TARVO_JOBS="${TARVO_JOBS:-$(nproc)}"

tarvo_configure_and_build() {
  cmake -S "$TARVO_ROOT" -B "$TARVO_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$TARVO_BUILD_DIR" --parallel "$TARVO_JOBS"
}
