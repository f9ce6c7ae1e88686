#!/usr/bin/env bash
# Builds the explorer into one folder that any static server can serve:
#   bash web/build.sh [OUTDIR]     (default build-web/)
# index.html (with the import map of vendor/), style.css, js/ (with tables.js,
# the token kinds and built-ins), worker.js, zorva.js, zorva.wasm, examples.json
# (the programs in examples/) and vendor/ (the editor's npm modules, pinned in
# web/package-lock.json, each with its licence). Needs emscripten's emcmake and
# em++ (Debian: emscripten, and node-acorn for its optimiser), node and npm.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-web}
out=$(mkdir -p "$out" && cd "$out" && pwd)
objects=${ZORVA_WEB_OBJECTS:-$out.cmake}
jobs=${JOBS:-6}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for tool in emcmake em++ node; do
  command -v "$tool" > /dev/null || { echo "web/build.sh: $tool not found (apt-get install emscripten node-acorn)" >&2; exit 1; }
done
bash "$root/web/npm_ci.sh"

emcmake cmake -S "$root" -B "$objects" -DCMAKE_BUILD_TYPE=Release -DZORVA_EXPLORER=ON -DZORVA_TESTS=OFF \
  -DZORVA_WERROR="${ZORVA_WERROR:-OFF}" > /dev/null
cmake --build "$objects" --target zorva_explorer -j "$jobs"

rm -rf "$out/js" "$out/vendor"
mkdir -p "$out/js"
cp "$root/web/style.css" "$root/web/worker.js" "$out/"
cp "$root/web/js/"*.js "$out/js/"
cp "$objects/web/zorva.js" "$objects/web/zorva.wasm" "$out/"
node "$root/web/tools/examples_json.mjs" "$root/examples" > "$out/examples.json"
node "$root/web/tools/language_tables.mjs" "$root/src/frontend" > "$out/js/tables.js"
node "$root/web/tools/vendor.mjs" "$root/web/node_modules" "$out/vendor" "$root/web/index.html"
echo "explorer built in $out (serve it with: python3 -m http.server -d $out 8000)"
