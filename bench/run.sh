#!/usr/bin/env bash
# Checks and times the benchmark programs in zorva, CPython and Lua, and the chain program at several
# sizes, then writes one section of bench/RESULTS.md. Every command is checked before anything is
# timed; the timing itself (pinned, alternated, every run kept in a result file) is bench/harness.py.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Benchmark and the zorva modes it runs in (fib, objects and chain need functions or classes: vm only).
BENCHMARKS="
int_loop     eval vm
nested_loops eval vm
fib          vm
fib_globals  vm
strings      eval vm
gc_churn     eval vm
objects      vm
tree15       vm
tree17       vm
hello        eval vm
chain        vm
"
# A benchmark that is timed against another zorva program, which its group also times, run by run:
# "NAME OTHER" adds the command "zorva MODE OTHER" running programs/OTHER.zv.
BESIDE="
fib_globals fib
"

RUNS=${RUNS:-10}
WARMUP=${WARMUP:-1}
CORE=${BENCH_CORE:-14}
TIMEOUT=${TIMEOUT:-60}
CHAIN_SIZES=${CHAIN_SIZES:-"2000 12500 16000 100000 800000 1000000"}
# The sizes at which the chain with one handle read (chain/chain_read.zv.in) is timed beside it.
READ_SIZES="100000 800000"
ONLY=""
MODES="eval vm"
CHECK_ONLY=0
LABEL=""
TITLE=""
RESULTS=""
JSON=""

usage() {
    cat << EOF
usage: bench/run.sh [options]
  --runs N          timed runs of each command (default $RUNS; the one-line "hello" gets 5 times as many)
  --warmup N        untimed rounds before them (default $WARMUP)
  --core N          the core every checked and timed command is pinned to (default $CORE)
  --timeout S       seconds a single run may take; a longer one is killed and recorded as
                    "did not finish within S s", and that command is not run again (default $TIMEOUT)
  --only NAMES      only these benchmarks (comma-separated; "chain" is the chain program)
  --modes MODES     only these zorva modes (comma-separated, default eval,vm)
  --chain-sizes L   the chain program's sizes (default "$CHAIN_SIZES")
  --check-only      check that the results agree; time nothing, write nothing
  --label NAME      name of the run: its result file is bench/out/results/NAME.json and its section
                    of RESULTS.md is the one marked NAME (default "latest", or "partial" with --only/--modes)
  --title TEXT      heading of that section (default: Run "NAME")
  --out FILE        write the section into FILE instead of bench/RESULTS.md (with --only or --modes:
                    instead of bench/out/RESULTS.partial.md, so a partial run never replaces a full one)
  --json FILE       keep the runs in FILE instead of bench/out/results/NAME.json
Environment: ZORVA (binary; default build/zorva, built if missing), PYTHON (default /usr/bin/python3),
LUA (default lua5.4), LUAJIT (default luajit), BENCH_CORE, RUNS, WARMUP, TIMEOUT, CHAIN_SIZES,
BENCH_OUT (default bench/out).
Two runs agree on a target when bench/harness.py compare A.json B.json says so (see bench/README.md).
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=${2:?}; shift 2 ;;
        --warmup) WARMUP=${2:?}; shift 2 ;;
        --core) CORE=${2:?}; shift 2 ;;
        --timeout) TIMEOUT=${2:?}; shift 2 ;;
        --only) ONLY=${2:?}; shift 2 ;;
        --modes) MODES=${2//,/ }; shift 2 ;;
        --chain-sizes) CHAIN_SIZES=${2:?}; shift 2 ;;
        --check-only) CHECK_ONLY=1; shift ;;
        --label) LABEL=${2:?}; shift 2 ;;
        --title) TITLE=${2:?}; shift 2 ;;
        --out) RESULTS=${2:?}; shift 2 ;;
        --json) JSON=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 1 ;;
    esac
done
case "$RUNS" in '' | *[!0-9]* | 0) die "--runs wants a positive number, not '$RUNS'" ;; esac
case "$WARMUP" in '' | *[!0-9]*) die "--warmup wants a number, not '$WARMUP'" ;; esac
case "$CORE" in '' | *[!0-9]*) die "--core wants a core number, not '$CORE'" ;; esac
case "$TIMEOUT" in '' | *[!0-9.]* | *.*.* | .) die "--timeout wants seconds, not '$TIMEOUT'" ;; esac
for n in $CHAIN_SIZES; do
    case "$n" in '' | *[!0-9]* | 0*) die "a chain size must be a positive number, not '$n'" ;; esac
done
[ -n "${CHAIN_SIZES// /}" ] || die "--chain-sizes is empty"
case "$LABEL" in *[!A-Za-z0-9_.-]*) die "--label wants letters, digits, '.', '_' or '-', not '$LABEL'" ;; esac
if [ -n "$ONLY" ]; then
    for n in ${ONLY//,/ }; do
        echo "$BENCHMARKS" | grep -q "^$n " || die "unknown benchmark '$n'"
    done
fi
for m in $MODES; do
    case "$m" in eval | vm) ;; *) die "unknown mode '$m' (eval or vm)" ;; esac
done
partial=0
if [ -n "$ONLY" ] || [ "$MODES" != "eval vm" ]; then
    partial=1
fi
if [ -z "$LABEL" ]; then
    LABEL=latest
    [ "$partial" -eq 0 ] || LABEL=partial
fi
[ -n "$TITLE" ] || TITLE="Run \"$LABEL\""
if [ -z "$RESULTS" ]; then
    RESULTS="$BENCH_DIR/RESULTS.md"
    [ "$partial" -eq 0 ] || RESULTS="$OUT_DIR/RESULTS.partial.md"
fi
[ -n "$JSON" ] || JSON="$OUT_DIR/results/$LABEL.json"

bench_install_tools
bench_build_zorva
bench_build_timer
mkdir -p "$OUT_DIR"

# The (benchmark, modes) pairs selected, one "NAME MODE..." a line.
selected() {
    echo "$BENCHMARKS" | while read -r name modes; do
        [ -n "$name" ] || continue
        if [ -n "$ONLY" ] && [[ ",$ONLY," != *",$name,"* ]]; then
            continue
        fi
        local keep=""
        for m in $modes; do
            if [[ " $MODES " == *" $m "* ]]; then
                keep="$keep $m"
            fi
        done
        [ -z "$keep" ] || echo "$name$keep"
    done
}
SELECTED=$(selected)
[ -n "$SELECTED" ] || die "no benchmark runs in the modes selected"

# The plan: tab-separated lines the harness reads (see read_plan in harness.py).
tsv() {
    local field
    for field in "$@"; do
        [[ "$field" != *$'\t'* && "$field" != *$'\n'* ]] || die "a path holds a tab or a line end: '$field'"
    done
    local IFS=$'\t'
    echo "$*"
}

# generate TEMPLATE N OUTPUT: the chain program of size N.
generate() {
    sed -e "s/@N@/$2/g" "$1" > "$3"
    ! grep -q '@[A-Z]*@' "$3" || die "$3 still holds a placeholder"
}

plan="$OUT_DIR/plan.tsv"
: > "$plan"
while read -r name modes; do
    if [ "$name" = chain ]; then
        tsv group chain "$RUNS" >> "$plan"
        mkdir -p "$OUT_DIR/chain"
        for n in $CHAIN_SIZES; do
            prog="$OUT_DIR/chain/chain_$n"
            for ext in zv py lua; do
                generate "$BENCH_DIR/chain/chain.$ext.in" "$n" "$prog.$ext"
            done
            for m in $modes; do
                tsv cmd chain "n=$n" "zorva $m n=$n" zorva "$ZORVA" "$m" "$prog.zv" >> "$plan"
            done
            if [[ " $READ_SIZES " == *" $n "* ]]; then
                generate "$BENCH_DIR/chain/chain_read.zv.in" "$n" "$OUT_DIR/chain/chain_read_$n.zv"
                for m in $modes; do
                    tsv cmd chain "n=$n" "zorva $m read n=$n" zorva "$ZORVA" "$m" "$OUT_DIR/chain/chain_read_$n.zv" >> "$plan"
                done
            fi
            tsv cmd chain "n=$n" "python3 n=$n" reference "$PYTHON" "$prog.py" >> "$plan"
            tsv cmd chain "n=$n" "lua5.4 n=$n" same "$LUA" "$prog.lua" >> "$plan"
        done
        continue
    fi
    prog="$BENCH_DIR/programs/$name"
    for ext in zv py lua; do
        [ -f "$prog.$ext" ] || die "missing $prog.$ext"
    done
    runs=$RUNS
    [ "$name" != hello ] || runs=$((RUNS * 5))
    tsv group "$name" "$runs" >> "$plan"
    beside=$(echo "$BESIDE" | sed -n "s/^$name \([a-z_]*\)\$/\1/p")
    for m in $modes; do
        tsv cmd "$name" "$name" "zorva $m" zorva "$ZORVA" "$m" "$prog.zv" >> "$plan"
        if [ -n "$beside" ]; then
            tsv cmd "$name" "$name" "zorva $m $beside" zorva "$ZORVA" "$m" "$BENCH_DIR/programs/$beside.zv" >> "$plan"
        fi
    done
    tsv cmd "$name" "$name" python3 reference "$PYTHON" "$prog.py" >> "$plan"
    tsv cmd "$name" "$name" lua5.4 same "$LUA" "$prog.lua" >> "$plan"
    # LuaJIT's interpreter (-joff); a program that Lua 5.4 writes with // has its own form for it.
    jit=$prog.lua
    [ ! -f "$prog.jit.lua" ] || jit=$prog.jit.lua
    tsv cmd "$name" "$name" "luajit -joff" same "$LUAJIT" -joff "$jit" >> "$plan"
done <<< "$SELECTED"

harness=("$PYTHON" "$BENCH_DIR/harness.py")
run_args=(run --plan "$plan" --out "$JSON" --timer "$TIMER" --work "$OUT_DIR" --core "$CORE"
    --warmup "$WARMUP" --timeout "$TIMEOUT" --label "$LABEL" --title "$TITLE"
    --zorva "$ZORVA" --python "$PYTHON" --lua "$LUA" --luajit "$LUAJIT")
if [ "$CHECK_ONLY" -eq 1 ]; then
    "${harness[@]}" "${run_args[@]}" --check-only
    exit 0
fi
"${harness[@]}" "${run_args[@]}"
"${harness[@]}" report "$JSON" --section "$LABEL" --out "$OUT_DIR/$LABEL.md"
mkdir -p "$(dirname "$RESULTS")"
"${harness[@]}" splice --results "$RESULTS" --section "$LABEL" --fragment "$OUT_DIR/$LABEL.md"
echo "bench: wrote the section \"$LABEL\" of $RESULTS; every run is kept in $JSON" >&2
