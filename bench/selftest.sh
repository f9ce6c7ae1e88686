#!/usr/bin/env bash
# Checks the benchmark scripts themselves, without a working zorva: stand-in binaries that print
# a right or a wrong result must pass or fail the result check, and report.py must compute the
# ratios and keep the hand-written text of RESULTS.md. Times nothing.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-/usr/bin/python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pass=0
fail=0

expect() {
    local want=$1 label=$2
    shift 2
    local status=0
    "$@" > "$tmp/log" 2>&1 || status=$?
    if { [ "$want" = ok ] && [ "$status" -eq 0 ]; } || { [ "$want" = fail ] && [ "$status" -ne 0 ]; }; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAILED: $label (wanted $want, exit status $status)"
        sed 's/^/    /' "$tmp/log"
    fi
}

# A stand-in for zorva: echoes the source and a tree line like zorva, then prints the result of the
# Python program beside the .zv file, changed as KIND says.
stand_in() {
    local kind=$1 path="$tmp/zorva-$1"
    cat > "$path" << EOF
#!/usr/bin/env bash
cat "\$2"; echo; echo "=== INFO ==="; echo "NODE_BLOCK"
out=\$("$PYTHON" "\${2%.zv}.py")
case "$kind" in
    right) printf '%s\n' "\$out" ;;
    wrong) printf '%s\n' "\${out}x" ;;
    extra) printf '%s\n' "\$out"; echo "error: field 'x' not found" ;;
    status) printf '%s\n' "\$out"; exit 1 ;;
    noeol) printf '%s' "\$out" ;;
    silent) ;;
    wip) echo "panic: WIP" ;;
esac
EOF
    chmod +x "$path"
    echo "$path"
}

check() {
    ZORVA=$1 BENCH_OUT="$tmp/out" bash "$BENCH_DIR/run.sh" --check-only --only hello
}
expect ok "the right result passes" check "$(stand_in right)"
for kind in wrong extra status noeol silent wip; do
    expect fail "a stand-in of kind '$kind' is caught" check "$(stand_in "$kind")"
done
expect fail "an unknown benchmark is refused" env ZORVA="$(stand_in right)" BENCH_OUT="$tmp/out" \
    bash "$BENCH_DIR/run.sh" --check-only --only nosuch
expect fail "a benchmark outside the modes selected is refused" env ZORVA="$(stand_in right)" \
    BENCH_OUT="$tmp/out" bash "$BENCH_DIR/run.sh" --check-only --only fib --modes eval

# report.py on exports whose medians are known: zorva 0.2 s, python 0.4 s, lua 0.1 s.
export_json() {
    cat > "$1" << EOF
{"results": [
 {"command": "zorva", "mean": 0.2, "stddev": 0.01, "median": 0.2, "min": 0.19, "max": 0.21, "times": [0.19, 0.2, 0.21]},
 {"command": "python3", "mean": 0.4, "stddev": 0.02, "median": 0.4, "min": 0.38, "max": 0.42, "times": [0.38, 0.4, 0.42]},
 {"command": "lua5.4", "mean": 0.1, "stddev": null, "median": 0.1, "min": 0.1, "max": 0.1, "times": [0.1]}
]}
EOF
}
export_json "$tmp/int_loop.vm.json"
echo "Cores (nproc): 4" > "$tmp/meta"
report() {
    "$PYTHON" "$BENCH_DIR/report.py" main --out "$tmp/main.md" --meta "$tmp/meta" "$tmp/int_loop.vm.json" &&
        "$PYTHON" "$BENCH_DIR/report.py" splice --results "$tmp/RESULTS.md" --section main --fragment "$tmp/main.md"
}
expect ok "report.py writes the main section into a new RESULTS.md" report
expect ok "the summary row holds the medians and both ratios" \
    grep -qxF '| int_loop | vm | 200.0 | 400.0 | 100.0 | 0.50 | 2.00 |' "$tmp/RESULTS.md"
expect ok "the per-benchmark table counts the runs" grep -qxF '| lua5.4 | 100.0 | 100.0 | 0.00 | 100.0 | 100.0 | 1 |' "$tmp/RESULTS.md"
expect ok "the core count is in the header" grep -qxF -- '- Cores (nproc): 4' "$tmp/RESULTS.md"
expect ok "a new RESULTS.md has the analysis heading" grep -qxF '## Scaling: how the time grows, and why' "$tmp/RESULTS.md"
echo "A hand-written line" >> "$tmp/RESULTS.md"
expect ok "a second run replaces the section" report
expect ok "  ... so it appears once" test "$(grep -c '^<!-- BEGIN main:' "$tmp/RESULTS.md")" -eq 1
expect ok "  ... and keeps the hand-written text" grep -qxF 'A hand-written line' "$tmp/RESULTS.md"
expect ok "  ... and the other section's markers" test "$(grep -c '^<!-- BEGIN scaling:' "$tmp/RESULTS.md")" -eq 1
# Rounds merge into one result per program, with the statistics of all their times.
echo '{"results": [{"command": "zorva", "times": [0.5, 0.1]}, {"command": "python3", "times": [0.4]}]}' > "$tmp/r0.json"
echo '{"results": [{"command": "python3", "times": [0.2, 0.6]}, {"command": "zorva", "times": [0.3]}]}' > "$tmp/r1.json"
expect ok "report.py merges rounds" "$PYTHON" "$BENCH_DIR/report.py" merge --out "$tmp/merged.json" "$tmp/r0.json" "$tmp/r1.json"
expect ok "  ... into the median, minimum and count of all times" "$PYTHON" -c "
import json, sys
r = {x['command']: x for x in json.load(open('$tmp/merged.json'))['results']}
z, p = r['zorva'], r['python3']
ok = (z['median'], z['min'], z['max'], len(z['times'])) == (0.3, 0.1, 0.5, 3) and (p['median'], len(p['times'])) == (0.4, 3)
sys.exit(0 if ok else 1)"
echo '{"results": [{"command": "zorva", "median": 1}]}' > "$tmp/no_times.json"
expect fail "a round without times is refused" "$PYTHON" "$BENCH_DIR/report.py" merge --out "$tmp/x.json" "$tmp/no_times.json"
echo '{"results": [{"command": "zorva", "median": 1}]}' > "$tmp/short.vm.json"
expect fail "an export without a lua result is refused" "$PYTHON" "$BENCH_DIR/report.py" main \
    --out "$tmp/x.md" --meta "$tmp/meta" "$tmp/short.vm.json"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
