#!/usr/bin/env bash
# Builds the explorer and runs its browser tests (headless Chromium driven by
# Playwright) against the native binaries, which give every reference output.
#   bash web/test.sh [--if-available] [BUILD_DIR]     (default build/)
# --if-available: without emscripten, node, npm or chromium, say so and pass,
# unless ZORVA_EXPLORER_TESTS=required. Screenshots go to build-web-artefacts/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
optional=0
if [ "${1:-}" = "--if-available" ]; then
  optional=1
  shift
fi
bin=$(cd "${1:-$root/build}" && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

missing=()
command -v emcc > /dev/null || missing+=(emcc)
[ -d "$NODE_PATH/acorn" ] || missing+=(acorn)
command -v node > /dev/null || missing+=(node)
command -v npm > /dev/null || [ -d "$root/web/node_modules/playwright-core" ] || missing+=(npm)
command -v chromium > /dev/null || command -v chromium-browser > /dev/null || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
  echo "explorer tests skipped: no ${missing[*]} (Debian: apt-get install emscripten node-acorn chromium nodejs npm)"
  [ "$optional" = 1 ] && [ "${ZORVA_EXPLORER_TESTS:-}" != required ] && exit 0
  exit 1
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "explorer tests need node 20 or later (Playwright does), not $(node --version)"
  [ "$optional" = 1 ] && [ "${ZORVA_EXPLORER_TESTS:-}" != required ] && exit 0
  exit 1
fi
for program in zorva zorva-cpu zorva-trace; do
  [ -x "$bin/$program" ] || { echo "web/test.sh: $bin/$program is not built"; exit 1; }
done

bash "$root/web/build.sh" "$root/build-web"
cd "$root/web"
ZORVA_BIN_DIR=$bin ZORVA_WEB_SITE=$root/build-web ZORVA_WEB_ARTEFACTS=$root/build-web-artefacts \
  node --test --test-concurrency=2 tests/
