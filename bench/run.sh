#!/usr/bin/env bash
# Times every benchmark program in zorva, CPython and Lua side by side and writes bench/RESULTS.md.
# No timing starts until every program has printed the same result lines in all three; a single
# disagreement ends the run with status 1 and leaves RESULTS.md as it was.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Benchmark and the zorva modes it runs in (fib and objects need functions and classes: vm only).
BENCHMARKS="
int_loop     eval vm
nested_loops eval vm
fib          vm
strings      eval vm
gc_churn     eval vm
objects      vm
hello        eval vm
"

RUNS=${RUNS:-10}
ROUNDS=${ROUNDS:-5}
ONLY=""
MODES="eval vm"
CHECK_ONLY=0
SCALING=1
RESULTS=""

usage() {
    cat << EOF
usage: bench/run.sh [--runs N] [--rounds N] [--only NAME,...] [--modes eval,vm] [--check-only] [--no-scaling] [--out FILE]
  --runs N        timed runs per program (default $RUNS; the one-line "hello" gets 5 times as many)
  --rounds N      split them into N hyperfine runs of the three programs in turn (default $ROUNDS)
  --only NAMES    only these benchmarks (comma-separated)
  --modes MODES   only these zorva modes (comma-separated, default eval,vm)
  --check-only    check that the results agree, time nothing, write nothing
  --no-scaling    skip bench/scaling.sh
  --out FILE      write the results to FILE instead of bench/RESULTS.md (with --only or --modes:
                  instead of bench/out/RESULTS.partial.md, so a partial run never replaces the full table)
Environment: ZORVA (binary; default build/zorva, built if missing), PYTHON (default /usr/bin/python3),
LUA (default lua5.4), CHECK_TIMEOUT (seconds per check run, default 600).
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=${2:?}; shift 2 ;;
        --rounds) ROUNDS=${2:?}; shift 2 ;;
        --only) ONLY=${2:?}; shift 2 ;;
        --modes) MODES=${2//,/ }; shift 2 ;;
        --check-only) CHECK_ONLY=1; shift ;;
        --no-scaling) SCALING=0; shift ;;
        --out) RESULTS=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 1 ;;
    esac
done
case "$RUNS" in '' | *[!0-9]* | 0) die "--runs wants a positive number, not '$RUNS'" ;; esac
case "$ROUNDS" in '' | *[!0-9]* | 0) die "--rounds wants a positive number, not '$ROUNDS'" ;; esac
if [ -n "$ONLY" ]; then
    for n in ${ONLY//,/ }; do
        echo "$BENCHMARKS" | grep -q "^$n " || die "unknown benchmark '$n'"
    done
fi
for m in $MODES; do
    case "$m" in eval | vm) ;; *) die "unknown mode '$m' (eval or vm)" ;; esac
done
if [ -z "$RESULTS" ]; then
    RESULTS="$BENCH_DIR/RESULTS.md"
    if [ -n "$ONLY" ] || [ "$MODES" != "eval vm" ]; then
        RESULTS="$OUT_DIR/RESULTS.partial.md"
        SCALING=0
    fi
fi

bench_install_tools
bench_build_zorva
mkdir -p "$OUT_DIR"

# The (benchmark, mode) pairs selected, one "NAME MODE" a line.
selected() {
    echo "$BENCHMARKS" | while read -r name modes; do
        [ -n "$name" ] || continue
        if [ -n "$ONLY" ] && [[ ",$ONLY," != *",$name,"* ]]; then
            continue
        fi
        for m in $modes; do
            if [[ " $MODES " == *" $m "* ]]; then
                echo "$name $m"
            fi
        done
    done
}
PAIRS=$(selected)
[ -n "$PAIRS" ] || die "no benchmark runs in the modes selected"

# Phase 1: the results. Python's output is the reference; Lua and zorva must print the same lines.
failed=0
checked=""
while read -r name mode; do
    prog="$BENCH_DIR/programs/$name"
    for ext in zv py lua; do
        [ -f "$prog.$ext" ] || die "missing $prog.$ext"
    done
    expected="$OUT_DIR/$name.expected"
    if [[ " $checked " != *" $name "* ]]; then
        "$PYTHON" "$prog.py" < /dev/null > "$expected" || die "$PYTHON $prog.py failed"
        check_result "$name: lua5.4 agrees with python3" "$expected" "$LUA" "$prog.lua" || failed=1
        checked="$checked $name"
    fi
    check_result "$name: zorva $mode agrees with python3" "$expected" "$ZORVA" "$mode" "$prog.zv" || failed=1
done <<< "$PAIRS"
[ "$failed" -eq 0 ] || die "some results disagree (see above): nothing was timed, $(basename "$RESULTS") is unchanged"
[ "$CHECK_ONLY" -eq 0 ] || { echo "bench: all results agree" >&2; exit 0; }

# Phase 2: the timings. Each (benchmark, mode) is timed in ROUNDS hyperfine runs of the three
# programs, the order turning by one program every round, and the rounds' times are merged: on a
# shared machine a burst of load then falls on every program's runs instead of on one program's
# whole block. No shell in between (-N), and zorva's echo, tree and listing go to /dev/null.
quote() { printf "'%s'" "$1"; }
per_round() { echo $((($1 + ROUNDS - 1) / ROUNDS)); }
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo unknown)
exports=()
while read -r name mode; do
    prog="$BENCH_DIR/programs/$name"
    runs=$RUNS
    [ "$name" != hello ] || runs=$((RUNS * 5))
    each=$(per_round "$runs")
    json="$OUT_DIR/$name.$mode.json"
    echo "bench: timing $name ($mode), $ROUNDS rounds of $each runs each" >&2
    commands=(-n zorva "$(quote "$ZORVA") $mode $(quote "$prog.zv")"
        -n python3 "$(quote "$PYTHON") $(quote "$prog.py")"
        -n lua5.4 "$(quote "$LUA") $(quote "$prog.lua")")
    rounds=()
    for ((r = 0; r < ROUNDS; r++)); do
        first=$((r % 3 * 3))
        turned=("${commands[@]:first}" "${commands[@]:0:first}")
        "$HYPERFINE" -N --warmup 1 --runs "$each" --output=null --export-json "$OUT_DIR/$name.$mode.round$r.json" \
            "${turned[@]}" < /dev/null || die "hyperfine failed for $name ($mode)"
        rounds+=("$OUT_DIR/$name.$mode.round$r.json")
    done
    "$PYTHON" "$BENCH_DIR/report.py" merge --out "$json" "${rounds[@]}"
    exports+=("$json")
done <<< "$PAIRS"

meta="$OUT_DIR/main.meta"
{
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "Cores (nproc): $(nproc)"
    echo "CPU: $(cpu_model)"
    echo "Load average before the timings: $load_before"
    echo "zorva: commit $(bench_git_info), $ZORVA"
    echo "python3: $("$PYTHON" --version 2>&1) ($PYTHON)"
    echo "lua5.4: $("$LUA" -v 2>&1 | head -n 1)"
    echo "hyperfine: $("$HYPERFINE" --version | head -n 1), $ROUNDS rounds of the three programs in turn, each --warmup 1 --runs $(per_round "$RUNS") (hello: $(per_round $((RUNS * 5)))), -N, output to /dev/null"
} > "$meta"
"$PYTHON" "$BENCH_DIR/report.py" main --out "$OUT_DIR/main.md" --meta "$meta" "${exports[@]}"
"$PYTHON" "$BENCH_DIR/report.py" splice --results "$RESULTS" --section main --fragment "$OUT_DIR/main.md"
echo "bench: wrote $RESULTS" >&2

if [ "$SCALING" -eq 1 ]; then
    bash "$BENCH_DIR/scaling.sh" --runs "$RUNS" --out "$RESULTS"
fi
