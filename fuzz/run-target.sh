#!/bin/bash
# Runs one fuzz target of build-fuzz/ with the sanitizers' suppressions, from its seed corpus,
# in a scratch folder of its own:
#   fuzz/run-target.sh TARGET CORPUS MAX_LEN SECONDS WORKERS [FOLDER]
# e.g. fuzz/run-target.sh zip zip 8192 600 4 /tmp/zip-run
# TARGET is the part of ovlin_TARGET_fuzz, CORPUS a folder of fuzz/corpus/. Several workers run
# in libFuzzer's fork mode; it goes on past time-outs and out-of-memory inputs (it counts them in
# its "oom/timeout/crash" column and writes each into FOLDER/art/), so look there when it ends.
set -euo pipefail
target=$1 corpus=$2 maxLen=$3 seconds=$4 workers=$5
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=${6:-/tmp/ovlin-fuzz-run-$target}
supp=$repo/tools/sanitizers
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
mkdir -p "$folder/corpus" "$folder/art"
cp -n "$repo/fuzz/corpus/$corpus/"* "$folder/corpus/" 2>/dev/null || true
cd "$folder"
exec "$repo/build-fuzz/fuzz/ovlin_${target}_fuzz" -timeout=2 -rss_limit_mb=2048 -max_len="$maxLen" \
    -max_total_time="$seconds" -fork="$workers" -print_final_stats=1 -artifact_prefix="$folder/art/" corpus
