#!/usr/bin/env bash
# web/test.sh without the browser tests' package: on a machine whose npm
# registry cannot be reached they are skipped with one line, unless they are
# required (ZORVA_EXPLORER_TESTS=required, as in CI) or asked for directly;
# a failing browser test fails the run whatever the setting. Each case runs a
# copy of web/test.sh in a scratch tree, with stand-ins for emcc, chromium,
# npm, node and the site build that do nothing but say what they were asked.
#   bash tests/cli/explorer_offline_test.sh SOURCE_DIR
set -u
source=$1
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stubs=$tmp/stubs
mkdir -p "$stubs" "$tmp/nodepath/acorn" "$tmp/bin"
for program in zorva zorva-cpu zorva-trace; do
  printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/$program"
done
printf '#!/bin/sh\nexit 0\n' > "$stubs/emcc"
printf '#!/bin/sh\nexit 0\n' > "$stubs/chromium"
# npm ci either fails as it does without a registry or installs the pinned version.
cat > "$stubs/npm" << 'STUB'
#!/bin/sh
echo "npm $1" >> "$CALLS"
if [ "$STUB_NPM" = offline ]; then
  echo "npm ERR! code EAI_AGAIN"
  echo "npm ERR! request to https://registry.npmjs.org/playwright-core failed"
  exit 1
fi
mkdir -p node_modules/playwright-core
echo '{"version": "1.2.3"}' > node_modules/playwright-core/package.json
STUB
# node answers web/test.sh's three questions and npm_ci.sh's (is every
# locked package installed at its version?), and runs the tests as told.
cat > "$stubs/node" << 'STUB'
#!/bin/sh
case "$1 $2" in
  -e*) [ -f node_modules/playwright-core/package.json ] &&
       grep -q '"version": "1.2.3"' node_modules/playwright-core/package.json ;;
  *process.versions*) echo 20 ;;
  *package-lock.json*) echo 1.2.3 ;;
  *node_modules/playwright-core/package.json*)
    sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' node_modules/playwright-core/package.json ;;
  --test*) echo "node tests" >> "$CALLS"; exit "$STUB_TESTS" ;;
  *) exit 2 ;;
esac
STUB
chmod +x "$stubs"/* "$tmp/bin"/*

# check NAME WANT_STATUS WANT_CALLS WANT_LAST_LINE STUB_NPM STUB_TESTS INSTALLED [VAR=VALUE...] -- ARGS...
# INSTALLED is the playwright-core version already in web/node_modules (- for none).
# WANT_CALLS is what the stand-ins were asked, in order, joined by "; ".
check() {
  local name=$1 want_status=$2 want_calls=$3 want_last=$4 npm=$5 tests=$6 installed=$7
  shift 7
  local tree=$tmp/$name
  mkdir -p "$tree/web/tests"
  cp "$source/web/test.sh" "$source/web/npm_ci.sh" "$tree/web/"
  echo '{"packages": {"node_modules/playwright-core": {"version": "1.2.3"}}}' > "$tree/web/package-lock.json"
  printf '#!/bin/sh\necho "site build" >> "$CALLS"\n' > "$tree/web/build.sh"
  if [ "$installed" != - ]; then
    mkdir -p "$tree/web/node_modules/playwright-core"
    echo "{\"version\": \"$installed\"}" > "$tree/web/node_modules/playwright-core/package.json"
  fi
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  : > "$tree/calls"
  local out status calls
  out=$(env -i PATH="$stubs:/usr/bin:/bin" NODE_PATH="$tmp/nodepath" CALLS="$tree/calls" \
    STUB_NPM="$npm" STUB_TESTS="$tests" "${settings[@]}" bash "$tree/web/test.sh" "$@" 2>&1)
  status=$?
  calls=$(paste -sd ';' "$tree/calls" | sed 's/;/; /g')
  if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] || [ "${out##*$'\n'}" != "$want_last" ]; then
    echo "FAIL $name: status $status (want $want_status)"
    echo "  calls: $calls (want $want_calls)"
    echo "  output: $(head -c 400 <<< "$out")"
    failed=$((failed + 1))
  fi
  # A skip is that one line and nothing else.
  if [ "$want_status" = 0 ] && [ "$want_calls" = "npm ci" ] && [ "$out" != "$want_last" ]; then
    echo "FAIL $name: a skip prints more than one line: $out"
    failed=$((failed + 1))
  fi
}

skipped="explorer tests skipped: npm ci could not install the explorer's packages (the npm registry may be out of reach; see $tmp/NAME/build-web-artefacts/npm-ci.log)"
cannot="explorer tests cannot run: npm ci could not install the explorer's packages (the npm registry may be out of reach; see $tmp/NAME/build-web-artefacts/npm-ci.log)"
line() { local text=${2//NAME/$1}; printf '%s' "$text"; }

#     name                 status calls                           last line                                  npm     tests installed settings -- arguments
check offline_optional     0 "npm ci"                             "$(line offline_optional "$skipped")"    offline 0 -     -- --if-available "$tmp/bin"
check offline_old_package  0 "npm ci"                             "$(line offline_old_package "$skipped")" offline 0 1.0.0 -- --if-available "$tmp/bin"
check offline_required     1 "npm ci"                             "$(line offline_required "$cannot")"     offline 0 -     ZORVA_EXPLORER_TESTS=required -- --if-available "$tmp/bin"
check offline_asked        1 "npm ci"                             "$(line offline_asked "$cannot")"        offline 0 -     -- "$tmp/bin"
check online               0 "npm ci; site build; node tests"     ""                                         install 0 -     -- --if-available "$tmp/bin"
check online_test_fails    1 "npm ci; site build; node tests"     ""                                         install 1 -     -- --if-available "$tmp/bin"
check installed_offline    0 "site build; node tests"             ""                                         offline 0 1.2.3 -- --if-available "$tmp/bin"
check installed_test_fails 1 "site build; node tests"             ""                                         offline 1 1.2.3 -- --if-available "$tmp/bin"

echo "explorer offline: $failed failed"
[ "$failed" -eq 0 ]
