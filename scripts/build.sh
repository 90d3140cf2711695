#!/usr/bin/env bash
# Configures (once) and builds with Ninja and ccache into ./build, in the optimized
# configuration users run (BUILD_TYPE=Debug for a debug build in its own BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
# The compiler is clang 16 (docs/DEVELOPMENT.md, "Compiler"); CMake refuses GCC.
export CXX=${CXX:-clang++-16}
# Paths in the cache are relative to the checkout, so another clone (CI's, a work tree) reuses
# what this one compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fresh=()
if [ -f "$BUILD_DIR/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$BUILD_DIR/CMakeCache.txt"; then
  # A directory configured before the compiler was pinned keeps its compiler in the cache.
  echo "[build] $BUILD_DIR was configured with another compiler: configuring it afresh with $CXX"
  fresh=(--fresh)
fi
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ${#fresh[@]} -gt 0 ]; then
  cmake "${fresh[@]}" -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
fi
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}"
