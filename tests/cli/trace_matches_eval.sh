#!/usr/bin/env bash
# zorva-trace prints what `zorva eval` prints with the trace added: for every
# golden eval program, the trace output with each traced step cut out (banner,
# "executing node:", subtree, empty line, dump rows) is byte for byte the eval
# output, and the exit status is the same. A program the front end passes is
# traced from step 1.
#   bash tests/cli/trace_matches_eval.sh ZORVA ZORVA_TRACE GOLDEN_DIR
set -u
zorva=$1
trace=$2
golden=$3
failed=0
checked=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A step starts anywhere (a print without line end may come before it); its
# subtree ends at the empty line that the dump rows follow.
strip_steps() {
  perl -0777 -pe 's/===== VM Step: -?\d+ =====\nexecuting node:\n.*?\n\n(?:\[(?:[.hp~][0-9a-f]{2})*\]\n)+//gs'
}

for expect in "$golden"/*/*.eval.expect; do
  program=${expect%.eval.expect}.zv
  dir=$(dirname "$program")
  name=$(basename "$program")
  (cd "$dir" && timeout 60 "$zorva" eval "$name" > "$tmp/eval" 2>&1)
  eval_status=$?
  (cd "$dir" && timeout 60 "$trace" --color=never "$name" > "$tmp/trace" 2>&1)
  trace_status=$?
  strip_steps < "$tmp/trace" > "$tmp/stripped"
  checked=$((checked + 1))
  if ! cmp -s "$tmp/eval" "$tmp/stripped"; then
    echo "FAIL $program: the trace without its steps differs from eval (eval, stripped trace):"
    diff -a -u "$tmp/eval" "$tmp/stripped" | head -n 20 | sed 's/^/    /'
    failed=$((failed + 1))
  elif [ "$eval_status" != "$trace_status" ]; then
    echo "FAIL $program: exit status $trace_status, eval's $eval_status"
    failed=$((failed + 1))
  elif grep -q '^`-- NODE_BLOCK$' "$tmp/eval" && ! grep -q '^===== VM Step: 1 =====$' "$tmp/trace"; then
    echo "FAIL $program: the front end passed, but no step was traced"
    failed=$((failed + 1))
  fi
done

echo "trace_matches_eval: $((checked - failed)) of $checked programs match"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
