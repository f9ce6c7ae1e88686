# The check every command-line test uses; sourced, with $tmp a scratch folder
# and $failed the count of failures.

# expect NAME WANT_STATUS WANT_OUTPUT -- ARGS...
# Runs ARGS; its whole standard output (final line ends aside) and its status
# must be the ones wanted, and nothing may go to standard error.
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
