# Shared by scripts/run and scripts/test: where the build lives and how it is configured.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$ROOT/build}"
JOBS="${VELMORA_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# configure_and_build <type> [target]: the tests build with debug information, the program to
# run without: each type keeps its own folder, so running one after the other rebuilds nothing.
# With a target only that target (and what it needs) is built, and the folder is configured
# without the tests and benchmarks.
configure_and_build() {
  local type="$1"
  local target="${2:-}"
  if [ -z "${VELMORA_BUILD_DIR:-}" ] && [ "$type" = Release ]; then
    BUILD_DIR="$ROOT/build-release"
  fi
  if [ -n "$target" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELMORA_BUILD_TESTS=OFF
    cmake --build "$BUILD_DIR" -j "$JOBS" --target "$target"
  else
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELMORA_BUILD_TESTS=ON
    cmake --build "$BUILD_DIR" -j "$JOBS"
  fi
}
