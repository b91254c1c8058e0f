#!/bin/bash
# Runs the page tests in Debian's chromium: every *.test.mjs here, or the files
# given as arguments. Exits non-zero when a test fails.
set -euo pipefail

files=()
for file in "$@"; do
  files+=("$(realpath "$file")")
done
cd "$(dirname "$0")"

if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "run.sh: /usr/bin/chromium is missing (apt-get install chromium)" >&2
  exit 1
fi

if [ ${#files[@]} -eq 0 ]; then
  shopt -s nullglob
  files=(./*.test.mjs)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "run.sh: no *.test.mjs files" >&2
  exit 1
fi

# The spec reporter ends with node's summary: tests, pass, fail and so on.
exec node --test --test-reporter=spec "${files[@]}"
