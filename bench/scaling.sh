#!/usr/bin/env bash
# Times zorva vm on chains of 1k, 2k, 4k and 8k live instances while a loop allocates strings, and
# writes the table "chain length -> median ms" into bench/RESULTS.md. The programs are generated from
# bench/scaling/chain.zv.in; each is first checked against the Python program made from chain.py.in.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

RUNS=${RUNS:-10}
LENGTHS=${LENGTHS:-"1000 2000 4000 8000"}
TURNS=${TURNS:-20000}
RESULTS="$BENCH_DIR/RESULTS.md"

usage() {
    cat << EOF
usage: bench/scaling.sh [--runs N] [--lengths "1000 2000 ..."] [--turns N] [--out FILE]
  --runs N       hyperfine runs per program (default $RUNS)
  --lengths L    chain lengths (default "$LENGTHS")
  --turns N      turns of the allocating loop (default $TURNS)
  --out FILE     write the table to FILE instead of bench/RESULTS.md
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=${2:?}; shift 2 ;;
        --lengths) LENGTHS=${2:?}; shift 2 ;;
        --turns) TURNS=${2:?}; shift 2 ;;
        --out) RESULTS=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 1 ;;
    esac
done
for n in $RUNS $LENGTHS $TURNS; do
    case "$n" in '' | *[!0-9]*) die "not a number: '$n'" ;; esac
done
[ "$RUNS" -gt 0 ] || die "--runs wants a positive number"

bench_install_tools
bench_build_zorva
gen="$OUT_DIR/scaling"
mkdir -p "$gen"

# generate TEMPLATE LENGTH TURNS OUTPUT
generate() {
    sed -e "s/@LENGTH@/$2/g" -e "s/@TURNS@/$3/g" "$1" > "$4"
    ! grep -q '@[A-Z]*@' "$4" || die "$4 still holds a placeholder"
}

# Every program is generated and checked before the first timing.
failed=0
for len in $LENGTHS; do
    for variant in full build; do
        turns=$TURNS
        [ "$variant" = full ] || turns=0
        base="$gen/chain_$len.$variant"
        generate "$BENCH_DIR/scaling/chain.zv.in" "$len" "$turns" "$base.zv"
        generate "$BENCH_DIR/scaling/chain.py.in" "$len" "$turns" "$base.py"
        "$PYTHON" "$base.py" < /dev/null > "$base.expected" || die "$PYTHON $base.py failed"
        check_result "chain $len ($variant): zorva vm agrees with python3" "$base.expected" \
            "$ZORVA" vm "$base.zv" || failed=1
    done
done
[ "$failed" -eq 0 ] || die "some results disagree (see above): nothing was timed, $(basename "$RESULTS") is unchanged"

load_before=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo unknown)
exports=()
for len in $LENGTHS; do
    for variant in full build; do
        base="$gen/chain_$len.$variant"
        echo "bench: timing chain $len ($variant), $RUNS runs" >&2
        "$HYPERFINE" -N --warmup 1 --runs "$RUNS" --output=null --export-json "$base.json" \
            -n zorva "'$ZORVA' vm '$base.zv'" < /dev/null || die "hyperfine failed for chain $len"
        exports+=("$base.json")
    done
done

meta="$OUT_DIR/scaling.meta"
{
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "Cores (nproc): $(nproc)"
    echo "CPU: $(cpu_model)"
    echo "Load average before the timings: $load_before"
    echo "zorva: commit $(bench_git_info), $ZORVA"
    echo "hyperfine: $("$HYPERFINE" --version | head -n 1), --warmup 1 --runs $RUNS, -N, output to /dev/null"
} > "$meta"
"$PYTHON" "$BENCH_DIR/report.py" scaling --out "$OUT_DIR/scaling.md" --meta "$meta" --turns "$TURNS" "${exports[@]}"
"$PYTHON" "$BENCH_DIR/report.py" splice --results "$RESULTS" --section scaling --fragment "$OUT_DIR/scaling.md"
echo "bench: wrote the scaling table to $RESULTS" >&2
