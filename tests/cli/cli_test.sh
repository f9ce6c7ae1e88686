#!/usr/bin/env bash
# The command line itself: argument count and unreadable paths.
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
