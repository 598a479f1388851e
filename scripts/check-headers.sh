#!/usr/bin/env bash
# Compiles every header under src/ on its own (a translation unit holding only its #include, no
# precompiled header), so a header that leans on what its includers happened to include first is
# found. Uses the compiler flags of the engine library from an existing build's
# compile_commands.json. Usage: scripts/check-headers.sh [build-dir] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
JOBS="${2:-3}"
db="$BUILD_DIR/compile_commands.json"
[ -f "$db" ] || { echo "no $db: configure the build first" >&2; exit 2; }

# The engine's flags (they include every src/ folder and JUCE's modules), without the precompiled
# header, the output and the source.
flags=$(python3 - "$db" <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
entry = next(e for e in entries if '/ovlin_engine.dir/' in e['command'])
args = shlex.split(entry['command'])[1:]
out, skip = [], False
for a in args:
    if skip:
        skip = False
        continue
    if a in ('-include', '-o', '-c'):
        skip = True
        continue
    if a.startswith('-O') or a == '-g' or a == '-Winvalid-pch':
        continue
    out.append(a)
print(shlex.join(out))
PY
)
compiler=$(python3 -c 'import json,shlex,sys; print(shlex.split(json.load(open(sys.argv[1]))[0]["command"])[0])' "$db")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export compiler flags tmp

check() {
    local header=$1 tu
    tu="$tmp/$(echo "$header" | tr '/.' '__').cpp"
    printf '#include "%s"\n' "${header#src/}" >"$tu"
    # shellcheck disable=SC2086
    if ! out=$(eval "$compiler $flags -fsyntax-only -w \"$tu\"" 2>&1); then
        printf 'FAIL %s\n%s\n' "$header" "$(echo "$out" | grep -m 5 'error')"
        return 1
    fi
}
export -f check

if find src -name '*.h' | sort | xargs -P "$JOBS" -I{} bash -c 'check "$@"' _ {}; then
    echo "every header under src/ compiles on its own"
else
    exit 1
fi
