#!/usr/bin/env bash
# Runs golden programs and compares what each run wrote with the expectation
# beside it. Every channel is checked and every mismatch reported: standard
# output, exit status, and standard error (which must stay empty).
#
#   bash run_golden.sh BIN_DIR EXPECT...
#
#   FOLDER/NAME.zv            the program
#   FOLDER/NAME.WORD.expect   first line "exit N", then the exact standard output
#                             of the command that WORD names (table below), run
#                             inside FOLDER
#
# BIN_DIR holds the built programs. ZORVA_WRAPPER, when set, is put in front of
# the command (for example valgrind). The status is 0 only when at least one
# expectation was checked and all of them matched.
set -u
bin=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The command line for each expectation word, as an array in `command`.
# Returns 1 for a word with no row.
command_for() {
  local word=$1 program=$2
  case $word in
    eval | vm | mycpu) command=("$bin/zorva" "$word" "$program") ;;
    # Words that are no mode: the run ends with "panic: WIP".
    asm | EVAL) command=("$bin/zorva" "$word" "$program") ;;
    # The companion programs.
    cpu) command=("$bin/zorva-cpu" "$program") ;;
    cpu-trace) command=("$bin/zorva-cpu" --trace "$program") ;;
    cpu-limit) command=("$bin/zorva-cpu" --max-steps 1000 "$program") ;;
    trace) command=("$bin/zorva-trace" --color=never "$program") ;;
    trace-color) command=("$bin/zorva-trace" --color=always "$program") ;;
    trace-window) command=("$bin/zorva-trace" --color=never --steps 2-3 "$program") ;;
    *) return 1 ;;
  esac
}

failed=0
checked=0

# check EXPECT: runs one expectation; prints one FAIL line per channel that differs.
check() {
  local expect=$1 dir file base word name want_status got_status bad=0
  dir=$(dirname "$expect")
  file=$(basename "$expect")
  base=${file%.expect}
  word=${base##*.}
  name=${base%.*}
  if [ ! -f "$dir/$name.zv" ]; then
    echo "FAIL $expect: no program $name.zv"
    return 1
  fi
  if ! command_for "$word" "$name.zv"; then
    echo "FAIL $expect: no command for the word '$word'"
    return 1
  fi
  want_status=$(head -n 1 "$expect" | sed -n 's/^exit \([0-9][0-9]*\)$/\1/p')
  if [ -z "$want_status" ]; then
    echo "FAIL $expect: first line must be 'exit N'"
    return 1
  fi
  tail -n +2 "$expect" > "$tmp/want"
  # shellcheck disable=SC2086
  (cd "$dir" && timeout 20 ${ZORVA_WRAPPER:-} "${command[@]}") > "$tmp/got" 2> "$tmp/stderr"
  got_status=$?
  if ! cmp -s "$tmp/want" "$tmp/got"; then
    echo "FAIL $expect: standard output differs (- want, + got; cat -A notation):"
    diff -a -u "$tmp/want" "$tmp/got" | tail -n +3 | head -n 40 | cat -A | sed 's/^/    /'
    bad=1
  fi
  if [ "$got_status" != "$want_status" ]; then
    echo "FAIL $expect: exit status $got_status, want $want_status"
    bad=1
  fi
  if [ -s "$tmp/stderr" ]; then
    echo "FAIL $expect: wrote to standard error:"
    head -n 20 "$tmp/stderr" | sed 's/^/    /'
    bad=1
  fi
  return "$bad"
}

for expect in "$@"; do
  checked=$((checked + 1))
  check "$expect" || failed=$((failed + 1))
done

echo "golden: $((checked - failed)) of $checked match"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
