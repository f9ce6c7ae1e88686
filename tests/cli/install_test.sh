#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the programs, the three manual pages,
# the README, the changelog, the documents of doc/ and the examples land where
# the README says, the installed programs run an installed example, and every
# manual page renders without a warning and names the other two under SEE
# ALSO. Then the uninstall target removes every file the install wrote.
#   bash tests/cli/install_test.sh BUILD_DIR SOURCE_DIR
# The install writes BUILD_DIR/install_manifest.txt; the manifest of an earlier
# install from BUILD_DIR is kept aside and put back at the end, so that
# `uninstall` still removes that install afterwards.
set -u
build=$1
source=$2
failed=0
prefix=$(mktemp -d)
manifest=$build/install_manifest.txt
saved=$(mktemp)
had_manifest=0
if [ -f "$manifest" ]; then
  cp "$manifest" "$saved"
  had_manifest=1
fi
restore() {
  if [ "$had_manifest" = 1 ]; then cp "$saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$prefix" "$saved"
}
trap restore EXIT
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
docdir=$prefix/share/doc/zorva
pages=(zorva zorva-cpu zorva-trace)

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"
for program in "${pages[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "no executable bin/$program"
done

# same_files SOURCE_FOLDER PATTERN INSTALLED_FOLDER: every file matches, and no other file is there.
same_files() {
  local from=$1 pattern=$2 to=$3 file count=0
  for file in "$from"/$pattern; do
    count=$((count + 1))
    cmp -s "$file" "$to/$(basename "$file")" || fail "${to#"$prefix"/}/$(basename "$file") missing or different"
  done
  [ "$(find "$to" -maxdepth 1 -type f 2> /dev/null | wc -l)" -eq "$count" ] ||
    fail "${to#"$prefix"/} holds $(find "$to" -maxdepth 1 -type f 2> /dev/null | wc -l) files, not $count"
}
same_files "$source/examples" '*.zv' "$docdir/examples"
same_files "$source/doc" '*.md' "$docdir/doc"
same_files "$source/doc" '*.1' "$prefix/share/man/man1"
for document in README.md CHANGELOG.md; do
  cmp -s "$source/$document" "$docdir/$document" || fail "share/doc/zorva/$document missing or different"
done

# The installed programs, run on the installed copy of the quick start's example.
got=$("$prefix/bin/zorva" vm "$docdir/examples/fib.zv" 2>&1)
status=$?
[ "$status" = 0 ] || fail "installed zorva vm fib.zv: status $status"
[ "${got##*$'\n'}" = "0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 " ] || fail "installed zorva vm fib.zv ends with: ${got##*$'\n'}"

# The register machine leaves x = 3 and i = 3 after examples/add.zv.
got=$("$prefix/bin/zorva-cpu" "$docdir/examples/add.zv" 2>&1)
[ "$got" = $'add.b = 2\nadd.a = 1\nx = 3\ni = 3\ninstructions executed: 70' ] || fail "installed zorva-cpu add.zv printed: $got"

if command -v man > /dev/null; then
  for name in "${pages[@]}"; do
    page_file=$prefix/share/man/man1/$name.1
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page_file" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man --warnings $name.1: $warnings"
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page_file" 2> /dev/null)
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
      grep -q "^$section\$" <<< "$page" || fail "$name.1 has no section $section"
    done
    [ "$name" != zorva ] || grep -q '^MODES$' <<< "$page" || fail "zorva.1 has no section MODES"
    [ "$name" = zorva ] || grep -q '^OPTIONS$' <<< "$page" || fail "$name.1 has no section OPTIONS"
    # SEE ALSO names each of the other two pages, and not the page itself.
    see_also=$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' <<< "$page")
    for other in "${pages[@]}"; do
      if [ "$other" = "$name" ]; then
        ! grep -q "$other(1)" <<< "$see_also" || fail "$name.1 names itself under SEE ALSO"
      else
        grep -q "$other(1)" <<< "$see_also" || fail "$name.1 does not name $other(1) under SEE ALSO"
      fi
    done
  done
else
  echo "install: man is not installed; the manual pages were not rendered"
fi

# uninstall: every file the manifest lists goes, the documentation's folders
# with them; a second run finds nothing to do; without a manifest it fails.
listed=$(grep -c "" "$manifest" 2> /dev/null || echo 0)
[ "$listed" -eq "$(find "$prefix" -type f | wc -l)" ] ||
  fail "install_manifest.txt lists $listed files, the prefix holds $(find "$prefix" -type f | wc -l)"
cmake --build "$build" --target uninstall > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "the uninstall target"; }
rm -f "$prefix.log"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -e "$docdir" ] || fail "uninstall left the folder share/doc/zorva"
[ -d "$prefix/bin" ] || fail "uninstall removed bin/, which other programs share"
cmake --build "$build" --target uninstall > /dev/null 2>&1 || fail "a second uninstall fails"
rm -f "$manifest"
got=$(cmake --build "$build" --target uninstall 2>&1)
status=$?
[ "$status" != 0 ] || fail "uninstall without a manifest succeeds"
# CMake wraps the message: compare it with its lines joined.
tr -s ' \n' '  ' <<< "$got" | grep -q "nothing was installed from this build folder" ||
  fail "uninstall without a manifest says: $got"

echo "install: $failed failed"
[ "$failed" -eq 0 ]
