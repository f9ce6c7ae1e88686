#!/usr/bin/env bash
# The command lines of zorva-cpu and zorva-trace: usage, --help, --version,
# option values, unreadable paths, the default step budget and the colour
# choice.
#   bash tests/cli/companions_test.sh ZORVA_CPU ZORVA_TRACE
set -u
cpu=$1
trace=$2
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'x = 1\n' > "$tmp/ok.zv"
printf 'x = 1\n' > "$tmp/-dash.zv"
printf 'i = 0\nwhile 0 < 1:\n    i = i + 1\n' > "$tmp/endless.zv"

# shellcheck source=expect.sh
source "$(dirname "$0")/expect.sh"

# expect_first NAME WANT_STATUS WANT_FIRST_LINE -- ARGS...
expect_first() {
  local name=$1 want_status=$2 want=$3
  shift 4
  "$@" > "$tmp/out" 2>"$tmp/stderr"
  local got_status=$?
  local got
  got=$(head -n 1 "$tmp/out")
  if [ "$got" != "$want" ] || [ "$got_status" != "$want_status" ] || ! stderr_fits "$got_status" "$(cat "$tmp/out")"; then
    echo "FAIL $name: status $got_status (want $want_status), first line: $got"
    echo "  want: $want"
    failed=$((failed + 1))
  fi
}

cpu_usage="usage: $cpu [--trace] [--lines] [--max-steps N] PATH"
steps_need="a whole number from 1 to 9223372036854775807"
expect cpu_no_arguments 1 "$cpu_usage" -- "$cpu"
expect cpu_two_paths 1 "$cpu_usage" -- "$cpu" "$tmp/ok.zv" "$tmp/ok.zv"
expect cpu_only_options 1 "$cpu_usage" -- "$cpu" --trace
expect_first cpu_help 0 "$cpu_usage" -- "$cpu" --help
expect_first cpu_help_whatever_the_path 0 "$cpu_usage" -- "$cpu" "$tmp/none.zv" --help
expect cpu_version 0 "zorva-cpu (ZORVA toolchain) 1.1" -- "$cpu" --version
expect cpu_missing_file 1 "error leyendo: $tmp/none.zv" -- "$cpu" "$tmp/none.zv"
expect cpu_directory 1 "error leyendo: $tmp" -- "$cpu" "$tmp"
expect cpu_unknown_option 1 "error: unknown option '--frob'" -- "$cpu" --frob "$tmp/ok.zv"
expect cpu_unknown_option_with_value 1 "error: unknown option '--trac'" -- "$cpu" --trac=1 "$tmp/ok.zv"
expect cpu_flag_with_value 1 "error: --trace takes no value" -- "$cpu" --trace=1 "$tmp/ok.zv"
expect cpu_lines_with_value 1 "error: --lines takes no value" -- "$cpu" --lines=1 "$tmp/ok.zv"
# --lines turns the trace on: the line of x = 1, then its four instructions.
expect_first cpu_lines_alone_traces 0 "# line 1: x = 1" -- "$cpu" --lines "$tmp/ok.zv"
expect cpu_steps_missing 1 "error: --max-steps needs $steps_need" -- "$cpu" "$tmp/ok.zv" --max-steps
expect cpu_steps_zero 1 "error: --max-steps needs $steps_need, not '0'" -- "$cpu" --max-steps 0 "$tmp/ok.zv"
expect cpu_steps_negative 1 "error: --max-steps needs $steps_need, not '-5'" -- "$cpu" --max-steps -5 "$tmp/ok.zv"
expect cpu_steps_word 1 "error: --max-steps needs $steps_need, not '1e6'" -- "$cpu" --max-steps=1e6 "$tmp/ok.zv"
expect cpu_steps_past_int64 1 "error: --max-steps needs $steps_need, not '9223372036854775808'" \
  -- "$cpu" --max-steps 9223372036854775808 "$tmp/ok.zv"
ok_words=$'x = 1\ninstructions executed: 5'
expect cpu_steps_int64_max 0 "$ok_words" -- "$cpu" --max-steps=9223372036854775807 "$tmp/ok.zv"
expect cpu_steps_exactly_enough 0 "$ok_words" -- "$cpu" --max-steps 5 "$tmp/ok.zv"
expect cpu_steps_one_short 1 "error: max steps reached (4) at 0x0010 RR_HALT" -- "$cpu" --max-steps 4 "$tmp/ok.zv"
expect cpu_options_after_the_path 0 "$ok_words" -- "$cpu" "$tmp/ok.zv" --max-steps 5
expect cpu_path_after_double_dash 0 "$ok_words" -- "$cpu" -- "$tmp/-dash.zv"
# The default budget: 4 instructions, then 11 per turn, so instruction 10000001
# would be the seventh of turn 909091, the RR_ADD at index 10.
expect cpu_default_budget 1 "error: max steps reached (10000000) at 0x0028 RR_ADD REG0, REG1, REG0" \
  -- "$cpu" "$tmp/endless.zv"

trace_usage="usage: $trace [--color[=auto|always|never]] [--steps A-B] [--lines] PATH"
window_need="A-B, A- or A, steps counted from 1 with A <= B"
expect trace_no_arguments 1 "$trace_usage" -- "$trace"
expect_first trace_help 0 "$trace_usage" -- "$trace" --help
expect trace_version 0 "zorva-trace (ZORVA toolchain) 1.1" -- "$trace" --version
expect trace_missing_file 1 "error leyendo: $tmp/none.zv" -- "$trace" "$tmp/none.zv"
expect trace_bad_colour 1 "error: --color needs auto, always or never, not 'blue'" -- "$trace" --color=blue "$tmp/ok.zv"
expect trace_colour_takes_no_separate_word 1 "$trace_usage" -- "$trace" --color never "$tmp/ok.zv"
for window in 0 3-2 2-x x -3 "" 1--2 99999999999; do
  expect "trace_bad_window_$window" 1 "error: --steps needs $window_need, not '$window'" \
    -- "$trace" --steps "$window" "$tmp/ok.zv"
done

# Which steps a window shows (x = 1 has three), and that every step is counted.
banners() { "$@" 2>&1 | grep '^===== VM Step' | tr '\n' ' '; }
expect trace_window_one_step 0 "===== VM Step: 2 ===== " -- banners "$trace" --steps 2 "$tmp/ok.zv"
expect trace_window_from 0 "===== VM Step: 2 ===== ===== VM Step: 3 ===== " -- banners "$trace" --steps=2- "$tmp/ok.zv"
expect trace_window_past_the_end 0 "" -- banners "$trace" --steps 4-9 "$tmp/ok.zv"
expect trace_window_last_wins 0 "===== VM Step: 1 ===== " -- banners "$trace" --steps 3 --steps 1-1 "$tmp/ok.zv"
# x = 1: the block, the assignment and its value, all on line 1.
expect trace_lines 0 "===== VM Step: 1 (line 1) ===== ===== VM Step: 2 (line 1) ===== ===== VM Step: 3 (line 1) ===== " \
  -- banners "$trace" --lines "$tmp/ok.zv"
expect trace_lines_with_value 1 "error: --lines takes no value" -- "$trace" --lines=yes "$tmp/ok.zv"

# Colours: auto is plain when standard output is no terminal (here a pipe).
# (grep -c counts 0 with status 1, which is no failure here.)
escapes() { "$@" 2>&1 | grep -c $'\x1b\\[' || true; }
expect trace_auto_into_a_pipe 0 "0" -- escapes "$trace" "$tmp/ok.zv"
expect trace_never 0 "0" -- escapes "$trace" --color=never "$tmp/ok.zv"
expect trace_always 0 "78" -- escapes "$trace" --color=always "$tmp/ok.zv"
expect trace_colour_alone_is_always 0 "78" -- escapes "$trace" --color "$tmp/ok.zv"
expect trace_last_colour_wins 0 "0" -- escapes "$trace" --color --color=auto "$tmp/ok.zv"

# A failed write of standard output is a failure, not a success.
if [ -w /dev/full ]; then
  for program in "$cpu" "$trace"; do
    "$program" "$tmp/ok.zv" > /dev/full 2>/dev/null
    status=$?
    if [ "$status" != 1 ]; then
      echo "FAIL write_error $program: status $status (want 1)"
      failed=$((failed + 1))
    fi
  done
fi

echo "companions: $failed failed"
[ "$failed" -eq 0 ]
