# Shared by scripts/run and scripts/test: where the build lives and how it is configured.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$ROOT/build}"
JOBS="${VELMORA_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# The tests build with debug information, the program to run without: each type keeps its own
# folder, so running one after the other rebuilds nothing.
configure_and_build() {
  local type="$1"
  if [ -z "${VELMORA_BUILD_DIR:-}" ] && [ "$type" = Release ]; then
    BUILD_DIR="$ROOT/build-release"
  fi
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
