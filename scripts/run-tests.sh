#!/usr/bin/env bash
# Builds everything and runs every test suite under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
# Editors and plug-in windows need a display; a private virtual one keeps tests headless.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600
fi
exec ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600
