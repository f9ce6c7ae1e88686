#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan) in build-fuzz/ and runs each on
# a scratch copy of its corpus: zorva_fuzz (every mode) for SECONDS, then
# zorva_cpu_fuzz, zorva_trace_fuzz and zorva_backends_fuzz (the cross-check of
# the three back ends, whose inputs are generator choices and start from an
# empty corpus) for a third of SECONDS each. A crash, hang, leak or sanitizer
# report ends the run with a non-zero status and leaves the input in the
# scratch directory, whose path is printed.
# The seed of libFuzzer's random choices is FUZZ_SEED when set, a new one
# otherwise; it is printed, so a run can be repeated with the same seed.
#   bash fuzz/run.sh [SECONDS] [libFuzzer flags...]     (default 60)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
seed=${FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1 ))}
echo "fuzz: seed $seed (FUZZ_SEED=$seed bash fuzz/run.sh $seconds repeats it)"
targets=(zorva_fuzz zorva_cpu_fuzz zorva_trace_fuzz zorva_backends_fuzz)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZORVA_FUZZ=ON -DZORVA_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}" > /dev/null
companion_seconds=$((seconds / 3 > 0 ? seconds / 3 : 1))

# fuzz TARGET SECONDS CORPUS_DIR|"" [flags...]
fuzz() {
  local target=$1 time=$2 corpus=$3
  shift 3
  local scratch status=0
  scratch=$(mktemp -d)
  mkdir "$scratch/corpus" "$scratch/findings"
  if [ -n "$corpus" ]; then cp "$corpus"/* "$scratch/corpus/"; fi
  build-fuzz/"$target" -seed="$seed" -max_total_time="$time" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$scratch/findings/" "$@" "$scratch/corpus" > "$scratch/log" 2>&1 || status=$?
  echo "$target:"
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$scratch/findings")" ]; then
    tail -n 60 "$scratch/log"
    echo "fuzz: finding(s) of $target in $scratch/findings (seed $seed); run one again with build-fuzz/$target FILE"
    exit 1
  fi
  rm -rf "$scratch"
}

fuzz zorva_fuzz "$seconds" fuzz/corpus -dict=fuzz/zorva.dict "$@"
fuzz zorva_cpu_fuzz "$companion_seconds" fuzz/corpus -dict=fuzz/zorva.dict "$@"
fuzz zorva_trace_fuzz "$companion_seconds" fuzz/corpus -dict=fuzz/zorva.dict "$@"
fuzz zorva_backends_fuzz "$companion_seconds" "" "$@"
echo "fuzz: no finding in ${seconds}s + 3 x ${companion_seconds}s"
