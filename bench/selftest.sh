#!/usr/bin/env bash
# Checks the benchmark scripts themselves, with stand-ins for zorva and small made-up result files:
# the result check must pass right output and catch every kind of wrong one, timed_run must report
# what its command did, the harness must alternate, keep and drop runs as documented, and report
# and compare must compute the ratios and verdicts the numbers give. Times nothing that matters.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-/usr/bin/python3}
# Pinned runs here take milliseconds; use the last core this shell may run on unless told otherwise.
CORE=${BENCH_CORE:-$("$PYTHON" -c 'import os; print(max(os.sched_getaffinity(0)))')}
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

# ---------------------------------------------------------------- the result check, through run.sh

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
    slow) sleep 5; printf '%s\n' "\$out" ;;
esac
EOF
    chmod +x "$path"
    echo "$path"
}

check() {
    ZORVA=$1 BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only --only hello
}
expect ok "the right result passes" check "$(stand_in right)"
for kind in wrong extra status noeol silent wip; do
    expect fail "a stand-in of kind '$kind' is caught" check "$(stand_in "$kind")"
done
slow_check() {
    ZORVA=$(stand_in slow) BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only \
        --only hello --timeout 1 2>&1 | tee "$tmp/slow.log"
    grep -q 'dnf  hello: zorva eval did not finish within 1 s' "$tmp/slow.log"
}
expect ok "a zorva that outlives the timeout is kept as did-not-finish, not failed" slow_check
cat > "$tmp/lua-extra" << EOF
#!/usr/bin/env bash
"$PYTHON" "\${1%.lua}.py"; echo more
EOF
chmod +x "$tmp/lua-extra"
expect fail "a Lua peer that prints more than Python is caught" env ZORVA="$(stand_in right)" LUA="$tmp/lua-extra" \
    BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only --only hello
cat > "$tmp/luajit-extra" << EOF
#!/usr/bin/env bash
"$PYTHON" "\${2%.lua}.py"; echo more
EOF
chmod +x "$tmp/luajit-extra"
expect fail "a LuaJIT peer that prints more than Python is caught" env ZORVA="$(stand_in right)" \
    LUAJIT="$tmp/luajit-extra" BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only --only hello
beside_plan() {
    ZORVA="$(stand_in right)" BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only \
        --only fib_globals > /dev/null 2>&1 &&
        grep -q "^cmd	fib_globals	fib_globals	zorva vm fib	zorva	.*	vm	.*/programs/fib.zv\$" "$tmp/out/plan.tsv" &&
        grep -q "^cmd	fib_globals	fib_globals	luajit -joff	same	" "$tmp/out/plan.tsv"
}
expect ok "fib with globals is timed beside plain fib, in its group, with LuaJIT's interpreter" beside_plan
jit_form() {
    ZORVA="$(stand_in right)" BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only \
        --only int_loop > /dev/null 2>&1 && grep -q "luajit -joff	same	.*	-joff	.*/int_loop.jit.lua\$" "$tmp/out/plan.tsv"
}
expect ok "a program that Lua 5.4 writes with // runs its own form on LuaJIT" jit_form
expect fail "an unknown benchmark is refused" env ZORVA="$(stand_in right)" BENCH_OUT="$tmp/out" \
    bash "$BENCH_DIR/run.sh" --check-only --only nosuch
expect fail "a benchmark outside the modes selected is refused" env ZORVA="$(stand_in right)" \
    BENCH_OUT="$tmp/out" bash "$BENCH_DIR/run.sh" --check-only --only fib --modes eval
expect fail "a chain size that is not a number is refused" env ZORVA="$(stand_in right)" \
    BENCH_OUT="$tmp/out" bash "$BENCH_DIR/run.sh" --check-only --only chain --chain-sizes "2000 x"
chain_programs() {
    ZORVA="$(stand_in right)" BENCH_OUT="$tmp/out" BENCH_CORE="$CORE" bash "$BENCH_DIR/run.sh" --check-only \
        --only chain --chain-sizes "3 40" &&
        [ "$("$PYTHON" "$tmp/out/chain/chain_40.py")" = 199 ] && [ "$(lua5.4 "$tmp/out/chain/chain_3.lua")" = 14 ] &&
        grep -qx 'n = 40' "$tmp/out/chain/chain_40.zv"
}
# n turns add 4 n (the length of "abcd") and the last node holds n - 1: 5 n - 1.
expect ok "the chain programs are generated for each size and print 5 n - 1" chain_programs

# ---------------------------------------------------------------- timed_run

timer="$tmp/out/timed_run"
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p; s/^$1=\([^ ]*\).*/\1/p" "$tmp/t.out" | head -n 1; }
timed() { taskset -c "$CORE" "$timer" "$@" > "$tmp/t.out"; }
expect ok "timed_run was built by run.sh" test -x "$timer"
expect ok "timed_run reports a clean exit, pinned" eval 'timed 5 "$tmp/o" true &&
    [ "$(field status)" = 0 ] && [ "$(field timed_out)" = 0 ] && [ "$(field cpus)" = "$CORE" ]'
expect ok "  ... an exit status" eval 'timed 5 "$tmp/o" sh -c "exit 3" && [ "$(field status)" = 3 ]'
expect ok "  ... the command's output, stdout and stderr, in the file" eval \
    'timed 5 "$tmp/o" sh -c "echo out; echo err >&2" && [ "$(cat "$tmp/o")" = "$(printf "out\nerr")" ]'
expect ok "  ... a run killed at its timeout" eval 'timed 0.3 /dev/null sleep 5 &&
    [ "$(field timed_out)" = 1 ] && [ "$(field signal)" = 9 ] && [ "$(field wall_ns)" -lt 2000000000 ]'
expect ok "  ... the peak memory of the command (60 MiB here)" eval \
    'timed 5 /dev/null "$PYTHON" -c "b = bytearray(60 << 20); b[::4096] = b\"x\" * len(b[::4096])" &&
    [ "$(field maxrss_kib)" -gt 61440 ]'
expect ok "  ... and not the memory of the Python harness for a command that allocates nothing" eval \
    'timed 5 /dev/null true && [ "$(field maxrss_kib)" -lt 4096 ]'
expect fail "timed_run refuses a command that does not exist" "$timer" 5 /dev/null /nonexistent/command
expect fail "timed_run refuses a timeout that is not a positive number" "$timer" 0 /dev/null true

# ---------------------------------------------------------------- harness run

# Stand-ins that count their runs in a file: "slow" sleeps 3 s from its third run on, "bad" fails
# on its second timed run.
mk() {
    cat > "$tmp/$1" << EOF
#!/usr/bin/env bash
n=\$(( \$(cat "$tmp/$1.count" 2> /dev/null || echo 0) + 1 )); echo \$n > "$tmp/$1.count"
$2
echo 42
EOF
    chmod +x "$tmp/$1"
}
mk ref ':'
mk a ':'
mk b ':'
mk slow '[ "$n" -lt 3 ] || sleep 3'
mk bad '[ "$n" -ne 3 ] || exit 1'
plan() {
    local IFS=$'\t'
    printf '%s\n' "group${IFS}g${IFS}4" "cmd${IFS}g${IFS}k${IFS}A${IFS}zorva${IFS}$tmp/a" \
        "cmd${IFS}g${IFS}k${IFS}P${IFS}reference${IFS}$tmp/ref" "cmd${IFS}g${IFS}k${IFS}B${IFS}same${IFS}$tmp/b" \
        "cmd${IFS}g${IFS}k${IFS}S${IFS}zorva${IFS}$tmp/slow" "$@"
}
plan > "$tmp/plan.tsv"
harness_run() {
    rm -f "$tmp"/*.count
    "$PYTHON" "$BENCH_DIR/harness.py" run --plan "$1" --out "$tmp/r.json" --timer "$timer" --work "$tmp/w" \
        --core "$CORE" --warmup 1 --timeout 1 --label t --zorva "" --python "" --lua ""
}
expect ok "the harness runs a plan" harness_run "$tmp/plan.tsv"
judge_runs() {
    "$PYTHON" - "$tmp/r.json" << 'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
c = {x["name"]: x for x in r["groups"][0]["commands"]}
seqs = {n: [x["seq"] for x in c[n]["warmup"] + c[n]["runs"]] for n in c}
errors = []
# Warm-up round then four rounds, A P B S in plan order each round, until S is dropped.
if seqs["A"] != [1, 5, 9, 12, 15] or seqs["P"] != [2, 6, 10, 13, 16] or seqs["B"] != [3, 7, 11, 14, 17]:
    errors.append("not alternated run by run: %s" % seqs)
if [len(c[n]["runs"]) for n in "APB"] != [4, 4, 4]:
    errors.append("not four runs each")
# S: check run 1, warm-up 2, timed run 3 sleeps past the timeout: dropped after one timed run.
if not c["S"]["dnf"] or len(c["S"]["runs"]) != 1 or not c["S"]["runs"][0]["timed_out"] or seqs["S"] != [4, 8]:
    errors.append("the slow command was not dropped after its first slow run: %s" % c["S"])
if any(x["wall"] <= 0 or x["maxrss_kib"] <= 0 for n in "APB" for x in c[n]["runs"]):
    errors.append("a run without wall time or max RSS")
print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF
}
expect ok "  ... alternating the commands run by run and dropping one after its first timeout" judge_runs
plan "cmd	g	k	F	zorva	$tmp/bad" > "$tmp/plan2.tsv"
expect fail "a timed run that fails ends the harness with status 1" harness_run "$tmp/plan2.tsv"
expect ok "  ... after keeping every run, the failure included" "$PYTHON" -c "
import json, sys
c = {x['name']: x for x in json.load(open('$tmp/r.json'))['groups'][0]['commands']}
sys.exit(0 if c['F']['failed'] and len(c['F']['runs']) == 1 and len(c['A']['runs']) == 4 else 1)"
printf 'group\tg\t2\ncmd\tg\tk\tA\tzorva\t%s\n' "$tmp/a" > "$tmp/plan3.tsv"
expect fail "a plan whose result has no reference is refused" harness_run "$tmp/plan3.tsv"

# ---------------------------------------------------------------- report and compare

# make_result FILE START END SHA zorva-eval/python/lua medians of int_loop, and chain medians:
# "zorva vm n=12500", "zorva vm n=100000" (or dnf), "python3 n=100000".
make_result() {
    "$PYTHON" - "$@" << 'EOF'
import json, sys
path, start, end, sha, ze, zv, py, lua, c1, c2, cp = sys.argv[1:]
def cmd(name, median, rss=2000):
    if median == "dnf":
        return {"name": name, "dnf": True, "failed": None, "runs": [], "arena": {}}
    m = float(median)
    runs = [{"wall": w, "user": w, "sys": 0.0, "maxrss_kib": k, "timed_out": False}
            for w, k in ((m * 0.9, rss - 100), (m, rss), (m * 1.5, rss + 500))]
    return {"name": name, "dnf": False, "failed": None, "runs": runs, "arena": {}}
def group(name, cmds):
    return {"name": name, "load_before": "0.50 0.40 0.30", "load_after": "0.60 0.40 0.30", "elapsed": 9.0,
            "core_other": 0.01, "commands": [cmd(n, m) for n, m in cmds]}
r = {"format": 1, "label": "x", "title": "X", "started": start, "ended": end, "core": 14, "timeout": 60.0,
     "warmup": 1, "cpu_model": "test", "nproc": 4, "kernel": "k", "load_before": "0.5", "load_after": "0.6",
     "core_busy_before": 0.0, "maxrss_floor_kib": 900, "bench_commit": "c", "python": "p", "lua": "l",
     "zorva": {"path": "/z", "sha256": sha, "src_tree": "t", "src_changed": False},
     "groups": [group("int_loop", [("zorva eval", ze), ("zorva vm", zv), ("python3", py), ("lua5.4", lua)]),
                group("chain", [("zorva vm n=12500", c1), ("python3 n=12500", "0.02"),
                                ("zorva vm n=100000", c2), ("python3 n=100000", cp)]),
                group("hello", [("zorva vm", "0.0008"), ("python3", "0.01")])]}
# The chain at a million: zorva's median peak 300000 KiB against CPython's 120000.
r["groups"][1]["commands"] += [cmd("zorva vm n=1000000", "0.3", 300000), cmd("python3 n=1000000", "0.5", 120000)]
json.dump(r, open(path, "w"))
EOF
}
make_result "$tmp/a.json" "2026-01-01 10:00:00 UTC" "2026-01-01 10:10:00 UTC" s1 0.2 0.05 0.5 0.1 0.4 3.0 0.1
make_result "$tmp/b.json" "2026-01-01 12:00:00 UTC" "2026-01-01 12:10:00 UTC" s1 0.3 0.05 0.5 0.1 0.4 dnf 0.1
report() {
    "$PYTHON" "$BENCH_DIR/harness.py" report "$1" --section sec --out "$tmp/frag.md" &&
        "$PYTHON" "$BENCH_DIR/harness.py" splice --results "$tmp/RESULTS.md" --section sec --fragment "$tmp/frag.md"
}
expect ok "report writes a section into a new RESULTS.md" report "$tmp/a.json"
row() { grep -qxF -- "$1" "$tmp/RESULTS.md"; }
expect ok "  ... the medians and the ratios (no LuaJIT in this run)" \
    row '| int_loop | 200.0 | 50.0 | 500.0 | 100.0 |  | 0.40 | 2.00 | 0.10 | 0.50 |  |'
expect ok "  ... the target verdicts of this run" row '| int_loop: zorva eval / python3 | 0.50 | 0.40 | within |'
expect ok "  ... T(100000) / T(12500)" row '| chain: T(n=100000) / T(n=12500), zorva vm | 10.00 | 7.50 | within |'
expect ok "  ... a chain row, with time per n and the median peaks" \
    row '| 100000 | 3000.0 | 100.0 |  | 30.00 | n/a | 30.00 | 2000 | 2000 | 1.00 |'
expect ok "  ... a target on the median peak resident sets" \
    row '| chain: max RSS zorva vm n=1000000 / python3 n=1000000 | 2.00 | 2.50 | outside |'
expect ok "  ... a target on a median wall time alone, in ms" row '| hello: zorva vm, median wall ms | 1.00 | 0.80 | within |'
expect ok "  ... and one not measured in this run is left out" eval '! grep -qF "fib_globals:" "$tmp/RESULTS.md"'
expect ok "  ... median, minimum, maximum and max RSS of a command" \
    row '| int_loop | zorva eval | 200.0 | 180.0 | 300.0 | 200.0 | 0.00 | 2000 (2500) | 3 | 0.50 → 0.60 | 0.01 s of 9.0 s |'
echo "A hand-written line" >> "$tmp/RESULTS.md"
expect ok "report on a run where n = 100000 did not finish" report "$tmp/b.json"
expect ok "  ... replaces the section, once" test "$(grep -c '^<!-- BEGIN sec:' "$tmp/RESULTS.md")" -eq 1
expect ok "  ... and keeps the hand-written text" row 'A hand-written line'
expect ok "  ... says the run did not finish" grep -qF '| chain | zorva vm n=100000 | did not finish within 60 s (check run; not timed) |' "$tmp/RESULTS.md"
# At least the 60 s timeout against 0.4 s: more than 150, outside the limit of 10 for certain.
expect ok "  ... and bounds the ratio from below" row '| chain: T(n=100000) / T(n=12500), zorva vm | 10.00 | > 150.00 | outside |'
"$PYTHON" "$BENCH_DIR/harness.py" report "$tmp/a.json" --section other --out "$tmp/frag2.md"
"$PYTHON" "$BENCH_DIR/harness.py" splice --results "$tmp/RESULTS.md" --section other --fragment "$tmp/frag2.md"
expect ok "a new section goes after the last one, before the hand-written text" "$PYTHON" -c "
t = open('$tmp/RESULTS.md').read()
import sys; sys.exit(0 if t.index('<!-- END sec -->') < t.index('<!-- BEGIN other:') < t.index('A hand-written line') else 1)"

printf '# Results\n\nIntro.\n\n## Hand-written\n\nText.\n' > "$tmp/R2.md"
"$PYTHON" "$BENCH_DIR/harness.py" report "$tmp/a.json" --section first --out "$tmp/frag3.md"
"$PYTHON" "$BENCH_DIR/harness.py" splice --results "$tmp/R2.md" --section first --fragment "$tmp/frag3.md"
expect ok "the first section goes before the first hand-written heading" "$PYTHON" -c "
t = open('$tmp/R2.md').read()
import sys; sys.exit(0 if t.index('Intro.') < t.index('<!-- BEGIN first:') < t.index('<!-- END first -->') < t.index('## Hand-written') else 1)"

compare() { "$PYTHON" "$BENCH_DIR/harness.py" compare "$@" > "$tmp/cmp.md"; }
expect fail "compare exits non-zero when not every target is met" compare "$tmp/a.json" "$tmp/b.json"
crow() { grep -qxF -- "$1" "$tmp/cmp.md"; }
expect ok "  ... a target within the limit in both runs is met" \
    crow '| int_loop: zorva vm / lua5.4 | 0.60 | 0.50 | 0.50 | within | within | yes |'
expect ok "  ... one within it in one run only is not" \
    crow '| int_loop: zorva eval / python3 | 0.50 | 0.40 | 0.60 | within | outside | no |'
expect ok "  ... a target on a time alone met in both" crow '| hello: zorva vm, median wall ms | 1.00 | 0.80 | 0.80 | within | within | yes |'
expect ok "  ... and a target measured in neither is not met" \
    crow '| fib_globals: zorva vm / zorva vm fib | 1.15 | n/a | n/a | not measured | not measured | no |'
make_result "$tmp/c.json" "2026-01-01 10:05:00 UTC" "2026-01-01 10:20:00 UTC" s1 0.2 0.05 0.5 0.1 0.4 3.0 0.1
compare "$tmp/a.json" "$tmp/c.json" || true
expect ok "two runs that overlap in time meet no target" \
    crow '| int_loop: zorva vm / lua5.4 | 0.60 | 0.50 | 0.50 | within | within | no |'
make_result "$tmp/e.json" "2026-01-01 10:15:00 UTC" "2026-01-01 10:25:00 UTC" s1 0.2 0.05 0.5 0.1 0.4 3.0 0.1
compare "$tmp/a.json" "$tmp/e.json" || true
expect ok "two runs only 5 minutes apart meet no target" grep -qF 'started only 5 min after the first ended' "$tmp/cmp.md"
compare --min-gap 5 "$tmp/a.json" "$tmp/e.json" || true
expect ok "  ... unless --min-gap allows it" \
    crow '| int_loop: zorva vm / lua5.4 | 0.60 | 0.50 | 0.50 | within | within | yes |'
make_result "$tmp/d.json" "2026-01-01 14:00:00 UTC" "2026-01-01 14:10:00 UTC" s2 0.2 0.05 0.5 0.1 0.4 3.0 0.1
"$PYTHON" - "$tmp/d.json" << 'EOF'
import json, sys
r = json.load(open(sys.argv[1])); r["zorva"]["src_tree"] = "other"; json.dump(r, open(sys.argv[1], "w"))
EOF
compare "$tmp/a.json" "$tmp/d.json" || true
expect ok "two runs of different zorva code meet no target" grep -qF 'the two runs timed different zorva code' "$tmp/cmp.md"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
