#!/usr/bin/env bash
# The command line itself: argument count and unreadable paths.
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
