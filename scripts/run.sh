#!/usr/bin/env bash
# The demo on a fresh Debian 12 machine: install, build, then run the program against the
# bundled stand-in service (on this display, or on Xvfb with a screenshot).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/deps.sh"
BUILD_DIR=$build bash "$root/scripts/build.sh"
exec bash "$root/tests/e2e/demo.sh" "$build/src/talverin-marindel-desktop"
