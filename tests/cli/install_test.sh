#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the programs, the manual page and the
# examples land where the README says, the installed program runs an installed
# example, and the manual page renders without a warning.
#   bash tests/cli/install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
failed=0
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"
for program in zorva zorva-cpu zorva-trace; do
  [ -x "$prefix/bin/$program" ] || fail "no executable bin/$program"
done
[ -f "$prefix/share/man/man1/zorva.1" ] || fail "no share/man/man1/zorva.1"
for example in "$source"/examples/*.zv; do
  cmp -s "$example" "$prefix/share/doc/zorva/examples/$(basename "$example")" ||
    fail "share/doc/zorva/examples/$(basename "$example") missing or different"
done
installed=$(ls "$prefix/share/doc/zorva/examples" 2> /dev/null | wc -l)
[ "$installed" -eq "$(ls "$source"/examples/*.zv | wc -l)" ] || fail "$installed files in share/doc/zorva/examples"

# The installed program, run on the installed copy of the quick start's example.
got=$("$prefix/bin/zorva" vm "$prefix/share/doc/zorva/examples/fib.zv" 2>&1)
status=$?
[ "$status" = 0 ] || fail "installed zorva vm fib.zv: status $status"
[ "${got##*$'\n'}" = "0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 " ] || fail "installed zorva vm fib.zv ends with: ${got##*$'\n'}"

# The register machine leaves x = 3 and i = 3 after examples/add.zv.
got=$("$prefix/bin/zorva-cpu" "$prefix/share/doc/zorva/examples/add.zv" 2>&1)
[ "$got" = $'add.b = 2\nadd.a = 1\nx = 3\ni = 3\ninstructions executed: 70' ] || fail "installed zorva-cpu add.zv printed: $got"

if command -v man > /dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/zorva.1" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "man --warnings: $warnings"
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/zorva.1" 2> /dev/null)
  for section in NAME SYNOPSIS MODES "EXIT STATUS" DIAGNOSTICS; do
    grep -q "^$section\$" <<< "$page" || fail "the manual page has no section $section"
  done
else
  echo "install: man is not installed; the manual page was not rendered"
fi

echo "install: $failed failed"
[ "$failed" -eq 0 ]
