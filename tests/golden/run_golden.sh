#!/usr/bin/env bash
# Runs golden programs and compares what each run wrote with the expectation
# beside it. Every channel is checked and every mismatch reported: standard
# output, exit status, and standard error.
#
#   bash run_golden.sh BIN_DIR EXPECT...
#
#   FOLDER/NAME.zv            the program
#   FOLDER/NAME.WORD.expect   first line "exit N", then the exact standard output
#                             of the command that WORD names (table below), run
#                             inside FOLDER
#   FOLDER/NAME.WORD.stderr   (optional) the exact standard error of that run;
#   FOLDER/NAME.stderr        (optional) the same for every word without its own
#
# Without a .stderr file, standard error must be empty after status 0; after
# any other status it must hold the located form of the diagnostic, the last
# line of standard output that is not empty: "NAME.zv:LINE:COLUMN: error: " (or
# "NAME.zv: error: ", or the program's name and ": error: ") and the same words.
# places.txt, beside the folders, gives the place some diagnostics must name:
#   FOLDER/NAME.WORD  LINE:COLUMN  MARK
# the diagnostic's line and column, and the caret line's mark under them (a
# "^" and a "~" for every further byte of the place on its line); "- -" for a
# diagnostic of no place ("NAME.zv: error: ").
#
# BIN_DIR holds the built programs. ZORVA_WRAPPER, when set, is put in front of
# the command (for example valgrind). The status is 0 only when at least one
# expectation was checked and all of them matched.
set -u
bin=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
places=$(dirname "${BASH_SOURCE[0]}")/places.txt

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
    cpu-lines) command=("$bin/zorva-cpu" --lines "$program") ;;
    trace) command=("$bin/zorva-trace" --color=never "$program") ;;
    trace-color) command=("$bin/zorva-trace" --color=always "$program") ;;
    trace-window) command=("$bin/zorva-trace" --color=never --steps 2-3 "$program") ;;
    trace-lines) command=("$bin/zorva-trace" --color=never --lines "$program") ;;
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
  local stderr_file="$dir/$name.$word.stderr"
  [ -f "$stderr_file" ] || stderr_file="$dir/$name.stderr"
  check_stderr "$expect" "$stderr_file" "$name.zv" "$want_status" "$(basename "$dir")/$name.$word" || bad=1
  return "$bad"
}

# check_stderr EXPECT STDERR_FILE PROGRAM STATUS KEY: standard error as the
# header says.
check_stderr() {
  local expect=$1 stderr_file=$2 program=$3 status=$4 key=$5 diagnostic located place mark caret line
  if [ -f "$stderr_file" ]; then
    if ! cmp -s "$stderr_file" "$tmp/stderr"; then
      echo "FAIL $expect: standard error differs from $(basename "$stderr_file") (- want, + got; cat -A notation):"
      diff -a -u "$stderr_file" "$tmp/stderr" | tail -n +3 | head -n 40 | cat -A | sed 's/^/    /'
      return 1
    fi
  elif [ "$status" = 0 ]; then
    if [ -s "$tmp/stderr" ]; then
      echo "FAIL $expect: wrote to standard error:"
      head -n 20 "$tmp/stderr" | sed 's/^/    /'
      return 1
    fi
  else
    # The first error line names the locus and the words, which end the
    # output's last line (a program's output may stand before them).
    diagnostic=$(grep -v '^$' "$tmp/got" | tail -n 1)
    located=$(grep -m 1 -E -e "^(${program//./\\.}(:[0-9]+:[0-9]+)?|zorva|zorva-cpu|zorva-trace): error: ." "$tmp/stderr")
    located=${located#*": error: "}
    if [ -z "$located" ] || [ "${diagnostic%"$located"}" = "$diagnostic" ]; then
      echo "FAIL $expect: standard error does not locate the diagnostic '$diagnostic'; it holds:"
      head -n 20 "$tmp/stderr" | sed 's/^/    /'
      return 1
    fi
  fi
  place=$(awk -v key="$key" '$1 == key { print $2 " " $3 }' "$places" 2> /dev/null)
  [ -n "$place" ] || return 0
  mark=${place#* }
  place=${place%% *}
  if [ "$place" = - ]; then
    if ! grep -q -F -e "$program: error: " "$tmp/stderr"; then
      echo "FAIL $expect: standard error names no error of $program without a place; it holds:"
      head -n 20 "$tmp/stderr" | sed 's/^/    /'
      return 1
    fi
    return 0
  fi
  line=$(grep -n -F -e "$program:$place: error: " "$tmp/stderr" | head -n 1 | cut -d: -f1)
  if [ -z "$line" ]; then
    echo "FAIL $expect: standard error names no error at $program:$place; it holds:"
    head -n 20 "$tmp/stderr" | sed 's/^/    /'
    return 1
  fi
  caret=$(sed -n "$((line + 2))p" "$tmp/stderr")
  if ! [[ "$caret" =~ ^[[:blank:]]*"$mark"$ ]] || [ $((${#caret} - ${#mark} + 1)) != "${place#*:}" ]; then
    echo "FAIL $expect: the caret line under $program:$place is '$caret', not '$mark' at column ${place#*:}"
    return 1
  fi
}

for expect in "$@"; do
  checked=$((checked + 1))
  check "$expect" || failed=$((failed + 1))
done

echo "golden: $((checked - failed)) of $checked match"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
