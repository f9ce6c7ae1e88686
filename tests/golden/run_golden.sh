#!/usr/bin/env bash
# Runs every golden program of one folder and compares standard output and exit
# status with the expectations beside it.
#
#   NAME.zv            the program
#   NAME.MODE.expect   first line "exit N", then the exact standard output of
#                      the MODE word's command line (below) run inside the folder
#
# ZORVA_WRAPPER, when set, is put in front of the binary (for example valgrind).
# ZORVA_CPU and ZORVA_TRACE name the companion programs (default: beside zorva).
set -u
binary=$1
dir=$2
companions=$(dirname "$binary")
cpu=${ZORVA_CPU:-$companions/zorva-cpu}
trace=${ZORVA_TRACE:-$companions/zorva-trace}

# The command line of a MODE word, without the program's path.
command_for() {
  case $1 in
    cpu) command=("$cpu") ;;
    cpu-trace) command=("$cpu" --trace) ;;
    trace) command=("$trace" --color=never) ;;
    trace-color) command=("$trace" --color=always) ;;
    trace-window) command=("$trace" --color=never --steps 2-3) ;;
    cpu-limit) command=("$cpu" --max-steps 1000) ;;
    *) command=("$binary" "$1") ;;
  esac
}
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
  command_for "$mode"
  timeout 20 ${ZORVA_WRAPPER:-} "${command[@]}" "$program" > "$tmp/got" 2> "$tmp/stderr"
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
