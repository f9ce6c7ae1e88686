#!/usr/bin/env bash
# Builds the fuzz target (clang, ASan + UBSan) in build-fuzz/ and runs it for
# SECONDS on a scratch copy of fuzz/corpus with the dictionary. A crash, hang,
# leak or sanitizer report ends the run with a non-zero status and leaves the
# input in the scratch directory, whose path is printed.
#   bash fuzz/run.sh [SECONDS] [libFuzzer flags...]     (default 60)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZORVA_FUZZ=ON -DZORVA_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$jobs" --target zorva_fuzz > /dev/null
scratch=$(mktemp -d)
mkdir "$scratch/corpus" "$scratch/findings"
cp fuzz/corpus/* "$scratch/corpus/"
status=0
build-fuzz/zorva_fuzz -max_total_time="$seconds" -timeout=25 -dict=fuzz/zorva.dict -print_final_stats=1 \
  -artifact_prefix="$scratch/findings/" "$@" "$scratch/corpus" > "$scratch/log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/log" || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$scratch/findings")" ]; then
  tail -n 60 "$scratch/log"
  echo "fuzz: finding(s) in $scratch/findings"
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: no finding in ${seconds}s"
