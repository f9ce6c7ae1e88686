#!/usr/bin/env bash
# Builds the explorer and runs its browser tests (headless Chromium driven by
# Playwright) against the native binaries, which give every reference output.
#   bash web/test.sh [--if-available] [BUILD_DIR]     (default build/)
# --if-available: without emscripten, node, npm or chromium, or when the one
# package the tests need (playwright-core, pinned in package-lock.json) is not
# installed and `npm ci` cannot install it (no registry can be reached), say so
# in one line and pass, unless ZORVA_EXPLORER_TESTS=required. A test that fails
# fails the run in every case. Screenshots go to build-web-artefacts/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
optional=0
if [ "${1:-}" = "--if-available" ]; then
  optional=1
  shift
fi
[ "${ZORVA_EXPLORER_TESTS:-}" = required ] && optional=0
bin=$(cd "${1:-$root/build}" && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
artefacts=$root/build-web-artefacts

# unavailable MESSAGE: the tests cannot run here; a pass when they are optional.
unavailable() {
  if [ "$optional" = 1 ]; then
    echo "explorer tests skipped: $1"
    exit 0
  fi
  echo "explorer tests cannot run: $1"
  exit 1
}

missing=()
command -v emcc > /dev/null || missing+=(emcc)
[ -d "$NODE_PATH/acorn" ] || missing+=(acorn)
command -v node > /dev/null || missing+=(node)
command -v npm > /dev/null || [ -d "$root/web/node_modules/playwright-core" ] || missing+=(npm)
command -v chromium > /dev/null || command -v chromium-browser > /dev/null || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
  unavailable "no ${missing[*]} (Debian: apt-get install emscripten node-acorn chromium nodejs npm)"
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  unavailable "they need node 20 or later (Playwright does), not $(node --version)"
fi
for program in zorva zorva-cpu zorva-trace; do
  [ -x "$bin/$program" ] || { echo "web/test.sh: $bin/$program is not built"; exit 1; }
done

# The package first, before the site is built, so that a machine without it
# learns so at once. Playwright drives the Chromium installed on the machine:
# no browser download.
cd "$root/web"
mkdir -p "$artefacts"
log=$artefacts/npm-ci.log
# The pinned packages (Playwright and the editor's modules) installed unless
# they are there already; a registry that does not answer gives up after a
# minute, not the default five.
if ! ZORVA_NPM_FLAGS="--fetch-timeout=60000 --fetch-retries=1" bash "$root/web/npm_ci.sh" > "$log" 2>&1; then
  [ "$optional" = 1 ] || tail -n 20 "$log"
  unavailable "npm ci could not install the explorer's packages (the npm registry may be out of reach; see $log)"
fi

bash "$root/web/build.sh" "$root/build-web"
ZORVA_BIN_DIR=$bin ZORVA_WEB_SITE=$root/build-web ZORVA_WEB_ARTEFACTS=$artefacts \
  node --test --test-concurrency=2 tests/
