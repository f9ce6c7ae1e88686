#!/usr/bin/env bash
# Runs every golden program of one folder and compares standard output and exit
# status with the expectations beside it.
#
#   NAME.zv            the program
#   NAME.MODE.expect   first line "exit N", then the exact standard output of
#                      `zorva MODE NAME.zv` run inside the folder
#
# ZORVA_WRAPPER, when set, is put in front of the binary (for example valgrind).
set -u
binary=$1
dir=$2
cd "$dir" || exit 2
failed=0
checked=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for expect in *.expect; do
  [ -e "$expect" ] || continue
  base=${expect%.expect}
  mode=${base##*.}
  name=${base%.*}
  program=$name.zv
  if [ ! -f "$program" ]; then
    echo "FAIL $dir/$expect: no program $program"
    failed=$((failed + 1))
    continue
  fi
  want_status=$(head -n 1 "$expect" | sed -n 's/^exit \([0-9]*\)$/\1/p')
  if [ -z "$want_status" ]; then
    echo "FAIL $dir/$expect: first line must be 'exit N'"
    failed=$((failed + 1))
    continue
  fi
  tail -n +2 "$expect" > "$tmp/want"
  # shellcheck disable=SC2086
  timeout 20 ${ZORVA_WRAPPER:-} "$binary" "$mode" "$program" > "$tmp/got" 2> "$tmp/stderr"
  got_status=$?
  checked=$((checked + 1))
  if ! cmp -s "$tmp/want" "$tmp/got"; then
    echo "FAIL $dir/$expect: output differs (want, got):"
    diff -a -u "$tmp/want" "$tmp/got" | head -n 40 | cat -A | sed 's/^/    /'
    failed=$((failed + 1))
  elif [ "$got_status" != "$want_status" ]; then
    echo "FAIL $dir/$expect: exit status $got_status, want $want_status"
    failed=$((failed + 1))
  elif [ -s "$tmp/stderr" ]; then
    echo "FAIL $dir/$expect: wrote to standard error:"
    head -n 20 "$tmp/stderr" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
done

echo "$dir: $((checked - failed)) of $checked golden runs match"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
