#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure. Arguments go to
# the first configure of the build directory (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
# qmllint over every QML module with .qmllint.ini: a new warning fails the run.
cmake --build "${BUILD_DIR:-build}" --target all_qmllint
cd "${BUILD_DIR:-build}"
# No retries: a test that fails only sometimes is a fault to find.
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
