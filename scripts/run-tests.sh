#!/usr/bin/env bash
# Builds everything and runs every test suite under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
# The on-screen suites start an X display per test process. The other suites' windows (and the
# tools the tests run) share one private virtual display, started here. Xvfb picks a free display
# number itself, so two runs at once never collide.
xvfb=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    number_file=$(mktemp)
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; rm -f "$number_file"' EXIT
    for _ in $(seq 400); do
        [ -n "$(head -n 1 "$number_file")" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n 1 "$number_file")"
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600
