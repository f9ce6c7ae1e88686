#!/usr/bin/env bash
# Runs the whole golden suite with every run under valgrind's memcheck. Any
# memcheck report goes to standard error, which the golden runner counts as a
# failure, and an error also makes the run exit 99.
#   bash tests/valgrind.sh [BUILD_DIR]     (default build, built if missing)
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -x "$dir/zorva" ] || [ ! -x "$dir/zorva-cpu" ] || [ ! -x "$dir/zorva-trace" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$dir" -j "$jobs" --target zorva zorva-cpu zorva-trace
fi
binary=$(cd "$dir" && pwd)/zorva
export ZORVA_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=no"
# One folder per job; the runner prints its own verdict line.
ls -d tests/golden/*/ | sed 's:/$::' |
  xargs -P "$jobs" -I{} bash tests/golden/run_golden.sh "$binary" {} > "$dir/valgrind.log" 2>&1 || {
  grep -v ' golden runs match$' "$dir/valgrind.log" || true
  grep ' golden runs match$' "$dir/valgrind.log"
  echo "valgrind: golden suite failed"
  exit 1
}
grep ' golden runs match$' "$dir/valgrind.log"
echo "valgrind: golden suite clean"
