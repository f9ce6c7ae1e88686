#!/usr/bin/env bash
# Prints a markdown table of how large the arena grows on the full collection schedule and on the
# schedule driven by allocation, for every benchmark program in its modes and the chain program at
# several sizes (CHAIN_SIZES, default "2000 12500 16000": the full schedule is quadratic on the
# chain, minutes at n = 100000). Builds build/bench/arena_peak (Release) first. Times nothing.
#   bash bench/arena.sh > table.md
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

CHAIN_SIZES=${CHAIN_SIZES:-"2000 12500 16000"}
build="$ROOT_DIR/build"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$ROOT_DIR" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null \
    || die "cmake configure failed"
cmake --build "$build" -j 6 --target arena_peak > /dev/null || die "building arena_peak failed"
tool="$build/bench/arena_peak"
mkdir -p "$OUT_DIR/chain"

row() {  # row LABEL MODE PATH
    local full cheaper restarted
    { read -r _ full; read -r _ cheaper _ restarted; } < <("$tool" "$2" "$3")
    awk -v l="$1" -v m="$2" -v f="$full" -v c="$cheaper" -v r="$restarted" 'BEGIN {
        printf "| %s | %s | %d | %d | %.2f | %s |\n", l, m, f, c, c / f, r == 1 ? "yes" : "no" }'
}

echo "| program | mode | full schedule, bytes | by allocation, bytes | ratio | started again |"
echo "|---|---|---:|---:|---:|---|"
for zv in "$BENCH_DIR"/programs/*.zv; do
    name=$(basename "$zv" .zv)
    modes="eval vm"
    head -1 "$zv" | grep -q '(vm only)' && modes=vm
    for mode in $modes; do row "$name" "$mode" "$zv"; done
done
for n in $CHAIN_SIZES; do
    sed -e "s/@N@/$n/g" "$BENCH_DIR/chain/chain.zv.in" > "$OUT_DIR/chain/arena-$n.zv"
    row "chain n=$n" vm "$OUT_DIR/chain/arena-$n.zv"
done
