#!/usr/bin/env bash
# Builds the explorer into one folder that any static server can serve:
#   bash web/build.sh [OUTDIR]     (default build-web/)
# index.html, style.css, js/, worker.js, zorva.js, zorva.wasm and
# examples.json (the programs in examples/). Needs emscripten's emcmake and
# em++ (Debian: emscripten, and node-acorn for its optimiser).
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

emcmake cmake -S "$root" -B "$objects" -DCMAKE_BUILD_TYPE=Release -DZORVA_EXPLORER=ON -DZORVA_TESTS=OFF \
  -DZORVA_WERROR="${ZORVA_WERROR:-OFF}" > /dev/null
cmake --build "$objects" --target zorva_explorer -j "$jobs"

rm -rf "$out/js"
mkdir -p "$out/js"
cp "$root/web/index.html" "$root/web/style.css" "$root/web/worker.js" "$out/"
cp "$root/web/js/"*.js "$out/js/"
cp "$objects/web/zorva.js" "$objects/web/zorva.wasm" "$out/"
node "$root/web/examples_json.mjs" "$root/examples" > "$out/examples.json"
echo "explorer built in $out (serve it with: python3 -m http.server -d $out 8000)"
