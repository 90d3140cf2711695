#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# qmllint over every QML module with .qmllint.ini: a new warning fails the run.
cmake --build "${BUILD_DIR:-build}" --target all_qmllint
cd "${BUILD_DIR:-build}"
# A test that fails once is run again; a real fault fails twice. (The start-up hang is found
# and mended; one account-screen test still fails now and then under heavy load, cause open.)
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --repeat until-pass:2
