#!/usr/bin/env bash
# Builds the program and every test, then runs them all.
#   bash tests/run.sh              release build in build/
#   bash tests/run.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/,
#                                  with assertions kept (ZORVA_CHECKED)
# ZORVA_WERROR=ON in the environment makes every warning an error.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DZORVA_SANITIZE=ON -DZORVA_CHECKED=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi
flags+=(-DZORVA_WERROR="${ZORVA_WERROR:-OFF}")
cmake -S . -B "$dir" "${flags[@]}" > /dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest -j "$jobs" --output-on-failure --timeout 300
