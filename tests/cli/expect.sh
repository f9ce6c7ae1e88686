# The check every command-line test uses; sourced, with $tmp a scratch folder
# and $failed the count of failures.

# stderr_fits STATUS OUTPUT: true when $tmp/stderr is what a run that ended
# with STATUS and printed OUTPUT writes there: nothing after status 0; after
# any other, first the located form of its diagnostic, "LOCUS: error: " and
# the words that end the output (the locus is the path, with its line and
# column for a place in the source, or the program's name).
stderr_fits() {
  local status=$1 output=$2 first
  if [ "$status" = 0 ]; then
    [ ! -s "$tmp/stderr" ]
    return
  fi
  first=$(head -n 1 "$tmp/stderr")
  [[ "$first" == *": error: "* ]] || return 1
  first=${first#*": error: "}
  [ -n "$first" ] && [ "${output%"$first"}" != "$output" ]
}

# expect NAME WANT_STATUS WANT_OUTPUT -- ARGS...
# Runs ARGS; its whole standard output (final line ends aside) and its status
# must be the ones wanted, and standard error must fit them (stderr_fits).
expect() {
  local name=$1 want_status=$2 want=$3
  shift 4
  local got got_status
  got=$("$@" 2>"$tmp/stderr")
  got_status=$?
  if [ "$got" != "$want" ] || [ "$got_status" != "$want_status" ] || ! stderr_fits "$got_status" "$got"; then
    echo "FAIL $name: status $got_status (want $want_status)"
    echo "  got:  $(printf '%s' "$got" | head -c 300)"
    echo "  want: $want"
    [ -s "$tmp/stderr" ] && echo "  standard error: $(head -c 300 "$tmp/stderr")"
    failed=$((failed + 1))
  fi
}
