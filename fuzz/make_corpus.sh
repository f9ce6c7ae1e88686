#!/usr/bin/env bash
# Seeds the fuzz corpus with every golden program and example, one file each,
# named after its folder so that copies from different folders do not clash.
#   bash fuzz/make_corpus.sh [DIR]     (default fuzz/corpus)
set -eu
cd "$(dirname "$0")/.."
dir=${1:-fuzz/corpus}
mkdir -p "$dir"
for program in tests/golden/*/*.zv examples/*.zv; do
  folder=$(basename "$(dirname "$program")")
  cp "$program" "$dir/${folder}_$(basename "$program")"
done
echo "$(ls "$dir" | wc -l) seeds in $dir"
