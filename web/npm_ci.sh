#!/usr/bin/env bash
# Installs web/node_modules from web/package-lock.json (npm ci) unless every
# package there is already installed at its locked version: the editor's
# modules that the page ships, and Playwright for the browser tests.
set -eu
cd "$(dirname "$0")"
# Playwright drives the Chromium installed on the machine: no browser download.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if ! node -e '
  const fs = require("fs");
  const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"));
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (!path) continue;
    const file = path + "/package.json";
    if (!fs.existsSync(file) || JSON.parse(fs.readFileSync(file, "utf8")).version !== entry.version) process.exit(1);
  }' 2> /dev/null; then
  command -v npm > /dev/null || { echo "web/npm_ci.sh: npm not found (apt-get install npm)" >&2; exit 1; }
  # shellcheck disable=SC2086
  npm ci --no-audit --no-fund ${ZORVA_NPM_FLAGS:-}
fi
