#!/usr/bin/env bash
# Builds the program and every test, then runs them all. Fails when a test
# fails and when no test ran at all.
#   bash tests/run.sh              release build in build/
#   bash tests/run.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/,
#                                  with assertions kept (ZORVA_CHECKED)
# JOBS (default: the number of processors) bounds the build and test jobs.
# ZORVA_WERROR=ON in the environment makes every warning an error.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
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
# Tests on, whatever the build folder was configured with before (the quick
# start configures it without them).
cmake -S . -B "$dir" -DZORVA_TESTS=ON "${flags[@]}" > /dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest -j "$jobs" --output-on-failure --timeout 300 --no-tests=error

# The explorer's browser tests, against this build, when emscripten, node and
# chromium are installed (a message says so when they are not).
if [ "$dir" = build ]; then
  bash ../web/test.sh --if-available .
fi
