#!/usr/bin/env bash
# The embedding library as a user gets it: `cmake --install` into a scratch
# prefix, then examples/embed built against the installed package alone (with
# find_package, and again with pkg-config), run on examples/fib.zv: both runs
# in one process print what `zorva vm` prints.
#   bash tests/cli/embed_test.sh BUILD_DIR SOURCE_DIR
# With ZORVA_SANITIZE=ON the library is instrumented, and so is the example.
set -u
build=$1
source=$2
failed=0
scratch=$(mktemp -d)
# The install rewrites BUILD_DIR/install_manifest.txt: an earlier install's
# manifest is put back at the end, so `uninstall` still removes that one.
manifest=$build/install_manifest.txt
had_manifest=0
[ -f "$manifest" ] && cp "$manifest" "$scratch/manifest" && had_manifest=1
restore() {
  if [ "$had_manifest" = 1 ]; then cp "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap restore EXIT
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
sanitize=()
[ "${ZORVA_SANITIZE:-OFF}" = ON ] && sanitize=(-fsanitize=address,undefined)

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install"; }
for file in lib/libzorva.a include/zorva/zorva.h lib/cmake/zorva/zorvaConfig.cmake lib/pkgconfig/zorva.pc; do
  [ -f "$prefix/$file" ] || fail "no $file"
done

# What each run must print: zorva's own output, then the example's status line.
"$build/zorva" vm "$source/examples/fib.zv" > "$scratch/zorva.out"
version=$("$build/zorva" --version)
version=${version##* }
{
  cat "$scratch/zorva.out"
  echo "--- run 1 of zorva $version: status 0"
  cat "$scratch/zorva.out"
  echo "--- run 2 of zorva $version: status 0"
} > "$scratch/expected"

# find_package(zorva), with nothing of the source tree on the include path.
cp -r "$source/examples/embed" "$scratch/embed"
if cmake -S "$scratch/embed" -B "$scratch/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="${sanitize[*]}" > "$scratch/cmake.log" 2>&1 &&
   cmake --build "$scratch/with-cmake" > "$scratch/build.log" 2>&1; then
  "$scratch/with-cmake/embed" "$source/examples/fib.zv" > "$scratch/cmake.out" 2>&1
  status=$?
  [ "$status" = 0 ] || fail "embed (find_package): status $status"
  cmp -s "$scratch/cmake.out" "$scratch/expected" || { fail "embed (find_package) printed other bytes"; diff "$scratch/expected" "$scratch/cmake.out" | head -5; }
else
  cat "$scratch/cmake.log" "$scratch/build.log" 2> /dev/null | tail -20
  fail "examples/embed does not build against the installed package"
fi

# pkg-config, where it is installed.
if command -v pkg-config > /dev/null; then
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs zorva) || fail "pkg-config --cflags --libs zorva"
  # shellcheck disable=SC2086
  if ${CXX:-c++} "${sanitize[@]}" "$scratch/embed/main.cpp" $flags -o "$scratch/with-pkg-config" 2> "$scratch/cc.log"; then
    "$scratch/with-pkg-config" "$source/examples/fib.zv" > "$scratch/pc.out" 2>&1
    cmp -s "$scratch/pc.out" "$scratch/expected" || fail "embed (pkg-config) printed other bytes"
  else
    tail -20 "$scratch/cc.log"
    fail "examples/embed does not build with pkg-config's flags"
  fi
fi

echo "embed: $failed failed"
[ "$failed" = 0 ]
