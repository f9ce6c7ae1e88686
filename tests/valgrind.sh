#!/usr/bin/env bash
# Runs the whole golden suite with every run under valgrind's memcheck. Any
# memcheck report goes to standard error, which the golden runner counts as a
# failure, and an error also makes the run exit 99.
#   bash tests/valgrind.sh [BUILD_DIR]     (default build, built if missing)
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -x "$dir/zorva" ] || [ ! -x "$dir/zorva-cpu" ] || [ ! -x "$dir/zorva-trace" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$dir" -j "$jobs" --target zorva zorva-cpu zorva-trace
fi
bin_dir=$(cd "$dir" && pwd)
export ZORVA_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=no"
# Sixteen expectations per job; each job prints its failures and a verdict line.
find tests/golden -name '*.expect' | sort |
  xargs -P "$jobs" -n 16 bash tests/golden/run_golden.sh "$bin_dir" > "$dir/valgrind.log" 2>&1 || {
  grep -v '^golden: ' "$dir/valgrind.log" || true
  echo "valgrind: golden suite failed"
  exit 1
}
awk '/^golden: / { runs += $4 } END { if (runs == 0) { print "valgrind: no golden run"; exit 1 }
                                     print "valgrind: " runs " golden runs clean" }' "$dir/valgrind.log"
