#!/usr/bin/env bash
# The command line and the process boundary: argument count, sources of every
# kind, unreadable paths, failed writes, stop signals, and bounds set from
# outside (ulimit -v, timeout).
set -u
binary=$1
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'x = 1\n' > "$tmp/ok.zv"

# shellcheck source=expect.sh
source "$(dirname "$0")/expect.sh"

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
# /proc files report a size of 0; this one's first line holds a tab at offset
# 5, which is line 1, column 6.
got=$("$binary" eval /proc/self/status 2> "$tmp/stderr")
status=$?
case $got in
  "=== CODE ==="$'\n'"Name:"$'\t'*"WARN: caracter no reconocido '"$'\t'"' en pos 5") ;;
  *) echo "FAIL size_reads_zero: $(printf '%s' "$got" | head -c 200)"; failed=$((failed + 1)) ;;
esac
[ "$status" = 1 ] || { echo "FAIL size_reads_zero: status $status"; failed=$((failed + 1)); }
[ "$(head -n 1 "$tmp/stderr")" = "/proc/self/status:1:6: error: WARN: caracter no reconocido '"$'\t'"' en pos 5" ] ||
  { echo "FAIL size_reads_zero: standard error $(head -n 1 "$tmp/stderr")"; failed=$((failed + 1)); }
# 2147483647 bytes is the longest text taken; a sparse file of that size holds
# a program and then zeros, so its text ends at the first of them.
printf 'println(1)\n' > "$tmp/big.zv"
if truncate -s 2147483647 "$tmp/big.zv" 2> /dev/null; then
  expect size_of_the_limit 0 "$println_one" -- "$binary" eval "$tmp/big.zv"
fi
rm -f "$tmp/big.zv"

# status_is NAME WANT GOT
status_is() {
  if [ "$3" != "$2" ]; then
    echo "FAIL $1: status $3 (want $2)"
    failed=$((failed + 1))
  fi
}

# A failed write ends the run at once with status 1, even in a loop that prints
# forever: standard output full, closed, or a pipe whose reader has gone.
printf 'while 1:\n    println("y")\n' > "$tmp/yes.zv"
if [ -w /dev/full ]; then
  "$binary" eval "$tmp/ok.zv" > /dev/full 2> "$tmp/stderr"
  status_is write_error 1 $?
  timeout 20 "$binary" eval "$tmp/yes.zv" > /dev/full 2> "$tmp/stderr"
  status_is endless_loop_on_dev_full 1 $?
fi
timeout 20 "$binary" vm "$tmp/yes.zv" >&- 2> "$tmp/stderr"
status_is endless_loop_with_stdout_closed 1 $?
# The reader goes away after the echo, and again in the middle of the loop.
for lines in 1 40; do
  timeout 20 "$binary" vm "$tmp/yes.zv" 2> "$tmp/stderr" | head -n "$lines" > /dev/null
  status_is "broken_pipe_after_${lines}_lines" 1 "${PIPESTATUS[0]}"
  [ -s "$tmp/stderr" ] && { echo "FAIL broken_pipe_after_${lines}_lines: wrote to standard error"; failed=$((failed + 1)); }
done

# A run stopped by a signal leaves all it printed in the file: the echo, the
# tree, the listing and the program's own line, although the line is printed
# before a loop that never prints again. The process then ends by that signal.
printf 'println("start")\nwhile 1:\n    x = 1\n' > "$tmp/silent.zv"
silent_front='=== CODE ===
println("start")
while 1:
    x = 1

=== INFO ===
`-- NODE_BLOCK
    |-- NODE_CALL("println")
    |   `-- NODE_STRING_LIT("start")
    `-- NODE_WHILE
        |-- NODE_INT_LIT(1)
        `-- NODE_BLOCK
            `-- NODE_ASSIGN { name:"x" }
                `-- NODE_INT_LIT(1)'
silent_listing='=== Names (2) ===
  [0] println
  [1] x
=== Constants (1) ===
  [0] "start"
=== Bytecode (10 instructions) ===
0000  NOP
0001  CONST_STRING [0] "start"
0002  CALL println(1 args)
0003  CONST_INT 1
0004  JUMP_IF_ZERO -> 0009
0005  NOP
0006  CONST_INT 1
0007  STORE_VAR [1] x
0008  JUMP -> 0003
0009  HALT
=== User Functions ===
=== Classes ===
=== End ==='
# file_is NAME FILE WANT: the file holds exactly WANT and a final line end.
file_is() {
  if [ "$(cat "$2"; echo .)" != "$3"$'\n'. ]; then
    echo "FAIL $1: the file holds:"
    head -c 600 "$2" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}
timeout -k 5 -s INT 1 "$binary" vm "$tmp/silent.zv" > "$tmp/log" 2> "$tmp/stderr"
status_is timeout_int_keeps_the_output 124 $?
file_is timeout_int_keeps_the_output "$tmp/log" "$silent_front"$'\n'"$silent_listing"$'\nstart'
timeout -k 5 1 "$binary" eval "$tmp/silent.zv" > "$tmp/log" 2> "$tmp/stderr"
status_is timeout_term_keeps_the_output 124 $?
file_is timeout_term_keeps_the_output "$tmp/log" "$silent_front"$'\nstart'
# stopped_by_term NAME OUTPUT: runs silent.zv in eval mode into OUTPUT and stops it
# with SIGTERM a second later.
stopped_by_term() {
  "$binary" eval "$tmp/silent.zv" > "$2" 2> "$tmp/stderr" &
  local pid=$!
  sleep 1
  kill -TERM "$pid"
  wait "$pid"
  status_is "$1" $((128 + 15)) $?
}
stopped_by_term sigterm_ends_by_the_signal "$tmp/log"
file_is sigterm_ends_by_the_signal "$tmp/log" "$silent_front"$'\nstart'
mkfifo "$tmp/out_pipe"
cat "$tmp/out_pipe" > "$tmp/log" &
reader=$!
stopped_by_term sigterm_through_a_pipe "$tmp/out_pipe"
wait "$reader"
file_is sigterm_through_a_pipe "$tmp/log" "$silent_front"$'\nstart'
# The reader goes away before the signal: the last write fails, and the run
# still ends by the signal. "start" and "late" go out in one write (the first
# print after the 100 ms timer), after which the reader leaves; "last" waits
# in the buffer, and the signal's flush of it finds the pipe closed.
printf 'println("start")\ni = 0\nwhile i < 40000000:\n    i = i + 1\nprintln("late")\nprintln("last")\nwhile 1:\n    x = 1\n' > "$tmp/late.zv"
mkfifo "$tmp/short_pipe"
sed -n '/^start$/q' "$tmp/short_pipe" &
reader=$!
"$binary" eval "$tmp/late.zv" > "$tmp/short_pipe" 2> "$tmp/stderr" &
pid=$!
sleep 2
kill -TERM "$pid"
wait "$pid"
status_is sigterm_after_the_reader_went $((128 + 15)) $?
wait "$reader"

# On a file, a line waits in the buffer for 100 ms at most before it is written
# at a line end: lines printed slowly reach the file a few at a time while the
# run goes on (a full buffer would hold thousands), and survive a SIGKILL, which
# no program can answer.
printf 'while 1:\n    println("tick")\n    i = 0\n    while i < 300000:\n        i = i + 1\n' > "$tmp/tick.zv"
"$binary" eval "$tmp/tick.zv" > "$tmp/log" 2> "$tmp/stderr" &
pid=$!
ticks=0
for _ in $(seq 300); do
  ticks=$(grep -c '^tick$' "$tmp/log")
  [ "$ticks" -gt 0 ] && break
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2> /dev/null
if [ "$ticks" -eq 0 ] || [ "$ticks" -gt 200 ]; then
  echo "FAIL slow_lines_are_written: $ticks lines when the first reached the file (want 1 to 200, within 30 s)"
  failed=$((failed + 1))
fi

# Bounding a run from outside. Under `ulimit -v` a program that grows without
# end stops with the allocator's diagnostic (sanitizer builds reserve too much
# address space to start under such a limit).
printf 's = "x"\nwhile 1:\n    s = s + s\n' > "$tmp/grow.zv"
if [ "${ZORVA_SANITIZE:-OFF}" != ON ]; then
  for mode in eval vm; do
    got=$( (ulimit -v 200000 && "$binary" "$mode" "$tmp/grow.zv") 2> "$tmp/stderr")
    status_is "ulimit_v_$mode" 1 $?
    [ "${got##*$'\n'}" = "ERROR: out of memory" ] || { echo "FAIL ulimit_v_$mode: ends with ${got##*$'\n'}"; failed=$((failed + 1)); }
    [ "${got%%$'\n'*}" = "=== CODE ===" ] || { echo "FAIL ulimit_v_$mode: begins with ${got%%$'\n'*}"; failed=$((failed + 1)); }
  done

  # Under small limits, from 16 to 40 MiB: a program that doubles a string and
  # prints its length each time either completes or ends with the whole
  # diagnostic, and what it printed before is what it prints without a limit;
  # one that reads a handle at its end (starting its run again) prints, where
  # it completes, exactly what it prints without a limit.
  printf 's = "ab"\ni = 0\nwhile i < 40:\n    s = s + s\n    println(len(s))\n    i = i + 1\nprintln("done")\n' \
    > "$tmp/double.zv"
  {
    echo 's = "ab"'
    for _ in $(seq 19); do echo 's = s + s'; echo 'println(len(s))'; done
    echo 'println("done")'
    echo 'println(s - 0)'
  } > "$tmp/double_then_handle.zv"
  for mode in eval vm; do
    for program in double double_then_handle; do
      "$binary" "$mode" "$tmp/$program.zv" > "$tmp/$program.$mode.free" 2> /dev/null
      for mib in 16 20 24 28 32 36 40; do
        (ulimit -v $((mib * 1024)) && "$binary" "$mode" "$tmp/$program.zv") > "$tmp/limited" 2> /dev/null
        status=$?
        name="ulimit_${mib}m_${program}_$mode"
        if [ "$status" = 0 ]; then
          cmp -s "$tmp/limited" "$tmp/$program.$mode.free" || { echo "FAIL $name: completed with other output"; failed=$((failed + 1)); }
        elif [ "$status" = 1 ] && [ "$(tail -n 1 "$tmp/limited")" = "ERROR: out of memory" ]; then
          head -n -1 "$tmp/limited" > "$tmp/before"
          cmp -s "$tmp/before" <(head -c "$(wc -c < "$tmp/before")" "$tmp/$program.$mode.free") ||
            { echo "FAIL $name: printed other lines before running out"; failed=$((failed + 1)); }
        else
          echo "FAIL $name: status $status, last line $(tail -n 1 "$tmp/limited")"
          failed=$((failed + 1))
        fi
      done
    done
  done
fi

# Deep nesting under a small stack: at every stack a trivial program runs in,
# a program nested a thousand levels deep (unary minuses, parentheses, bodies)
# either runs as with a large stack or ends with the whole diagnostic, status
# 1, never by a signal. (Sanitizer builds take far more stack a level.)
if [ "${ZORVA_SANITIZE:-OFF}" != ON ]; then
  python3 -c "
import sys
d = sys.argv[1]
open(d + '/minus.zv', 'w').write('x = ' + '-' * 1000 + '1\nprintln(x)\n')
open(d + '/parens.zv', 'w').write('x = ' + '(' * 500 + '1' + ')' * 500 + '\nprintln(x)\n')
open(d + '/bodies.zv', 'w').write(''.join('    ' * i + 'if 1:\n' for i in range(150)) + '    ' * 150 + 'println(7)\n')
" "$tmp"
  for program in minus parens bodies; do
    for mode in eval vm mycpu; do
      "$binary" "$mode" "$tmp/$program.zv" > "$tmp/deep.free" 2> /dev/null
      for kib in 24 32 48 64 96 128 192 256 512; do
        (ulimit -s "$kib" && "$binary" "$mode" "$tmp/$program.zv") > "$tmp/deep.out" 2> "$tmp/deep.err"
        status=$?
        name="stack_${kib}k_${program}_$mode"
        if [ "$status" = 1 ] && [ "$(tail -n 1 "$tmp/deep.out")" = "ERROR: programa demasiado anidado" ]; then
          case "$(head -n 1 "$tmp/deep.err")" in
            "$tmp/$program.zv:"*": error: ERROR: programa demasiado anidado") ;;
            *) echo "FAIL $name: standard error: $(head -c 200 "$tmp/deep.err")"; failed=$((failed + 1)) ;;
          esac
          continue
        elif ! cmp -s "$tmp/deep.out" "$tmp/deep.free"; then
          echo "FAIL $name: status $status, last line $(tail -n 1 "$tmp/deep.out")"
          failed=$((failed + 1))
        fi
      done
    done
  done
fi

# The located form of a diagnostic on standard error: the path, line and
# column, the words of standard output, the source line and a caret under the
# place ("x = )": the parenthesis at column 5); coloured only on a terminal,
# and there not when NO_COLOR is set to a non-empty value or TERM is dumb.
printf 'x = )\n' > "$tmp/bad.zv"
"$binary" eval "$tmp/bad.zv" > /dev/null 2> "$tmp/stderr"
want_located="$tmp/bad.zv:1:5: error: ERROR: esperaba INT o ID, encontre tipo 18 value: )
x = )
    ^"
[ "$(cat "$tmp/stderr")" = "$want_located" ] ||
  { echo "FAIL located_on_standard_error: $(head -c 300 "$tmp/stderr")"; failed=$((failed + 1)); }
"$binary" > /dev/null 2> "$tmp/stderr"
[ "$(cat "$tmp/stderr")" = "zorva: error: usage: $binary eval|vm|asm|mycpu <path to .zv file>" ] ||
  { echo "FAIL usage_names_the_program: $(head -c 300 "$tmp/stderr")"; failed=$((failed + 1)); }
if command -v script > /dev/null; then
  # on_a_terminal NAME WANT_COLOUR ENV...: the run on a pseudo-terminal.
  on_a_terminal() {
    local name=$1 want=$2 got
    shift 2
    got=$(env "$@" script -qec "'$binary' eval '$tmp/bad.zv'" /dev/null | tr -d '\r')
    case $got in
      *$'\x1b[1;31merror:\x1b[0m'*) got=yes ;;
      *"error: ERROR: esperaba"*) got=no ;;
      *) got="no located form" ;;
    esac
    [ "$got" = "$want" ] || { echo "FAIL $name: colour $got, want $want"; failed=$((failed + 1)); }
  }
  on_a_terminal colour_on_a_terminal yes TERM=xterm NO_COLOR=
  on_a_terminal no_colour_with_NO_COLOR no TERM=xterm NO_COLOR=1
  on_a_terminal no_colour_on_a_dumb_terminal no TERM=dumb NO_COLOR=
fi

echo "cli: $failed failed"
[ "$failed" -eq 0 ]
