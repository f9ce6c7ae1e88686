#!/usr/bin/env bash
# The command line and the process boundary: argument count, sources of every
# kind, and unreadable paths.
set -u
binary=$1
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'x = 1\n' > "$tmp/ok.zv"

# expect NAME WANT_STATUS WANT_OUTPUT -- ARGS...
expect() {
  local name=$1 want_status=$2 want=$3
  shift 4
  local got got_status
  got=$("$@" 2>"$tmp/stderr")
  got_status=$?
  if [ "$got" != "$want" ] || [ "$got_status" != "$want_status" ] || [ -s "$tmp/stderr" ]; then
    echo "FAIL $name: status $got_status (want $want_status)"
    echo "  got:  $(printf '%s' "$got" | head -c 300)"
    echo "  want: $want"
    failed=$((failed + 1))
  fi
}

usage="usage: $binary eval|vm|asm|mycpu <path to .zv file>"
expect no_arguments 1 "$usage" -- "$binary"
expect one_argument 1 "$usage" -- "$binary" eval
expect three_arguments 1 "$usage" -- "$binary" eval "$tmp/ok.zv" extra
expect missing_file 1 "error leyendo: $tmp/none.zv" -- "$binary" eval "$tmp/none.zv"
expect directory 1 "error leyendo: $tmp" -- "$binary" vm "$tmp"

# Sources of any kind are read to their end or first NUL.
println_one="=== CODE ===
println(1)

=== INFO ===
\`-- NODE_BLOCK
    \`-- NODE_CALL(\"println\")
        \`-- NODE_INT_LIT(1)
1"
got=$(printf 'println(1)\n' | "$binary" eval /dev/stdin 2>&1)
[ "$got" = "$println_one" ] || { echo "FAIL stdin_pipe: $got"; failed=$((failed + 1)); }
expect process_substitution 0 "$println_one" -- "$binary" eval <(printf 'println(1)\n')
mkfifo "$tmp/fifo"
(sleep 0.2; printf 'println(1)\n' > "$tmp/fifo") &
expect fifo_waits_for_its_writer 0 "$println_one" -- "$binary" eval "$tmp/fifo"
wait
expect endless_source_ends_at_its_nul 0 "=== CODE ===

=== INFO ===
\`-- NODE_BLOCK" -- "$binary" eval /dev/zero
# /proc files report a size of 0; this one's first line holds a tab at offset 5.
got=$("$binary" eval /proc/self/status 2>&1)
status=$?
case $got in
  "=== CODE ==="$'\n'"Name:"$'\t'*"WARN: caracter no reconocido '"$'\t'"' en pos 5") ;;
  *) echo "FAIL size_reads_zero: $(printf '%s' "$got" | head -c 200)"; failed=$((failed + 1)) ;;
esac
[ "$status" = 1 ] || { echo "FAIL size_reads_zero: status $status"; failed=$((failed + 1)); }
# 2147483647 bytes is the longest text taken; a sparse file of that size holds
# a program and then zeros, so its text ends at the first of them.
printf 'println(1)\n' > "$tmp/big.zv"
if truncate -s 2147483647 "$tmp/big.zv" 2> /dev/null; then
  expect size_of_the_limit 0 "$println_one" -- "$binary" eval "$tmp/big.zv"
fi
rm -f "$tmp/big.zv"

# A failed write of standard output is a failure, not a success.
if [ -w /dev/full ]; then
  "$binary" eval "$tmp/ok.zv" > /dev/full 2>/dev/null
  status=$?
  if [ "$status" != 1 ]; then
    echo "FAIL write_error: status $status (want 1)"
    failed=$((failed + 1))
  fi
fi

echo "cli: $failed failed"
[ "$failed" -eq 0 ]
