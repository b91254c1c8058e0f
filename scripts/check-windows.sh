#!/usr/bin/env bash
# Compiles the Windows-only sources with mingw-w64, so that they keep building although the
# program is built and run on Linux here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
compiler=${MINGW_CXX:-x86_64-w64-mingw32-g++}
command -v "$compiler" >/dev/null || { echo "check-windows: $compiler missing" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for source in "$root"/src/platform/*_windows.cpp "$root"/src/platform/windows_command_line.cpp; do
  "$compiler" -std=c++20 -Wall -Wextra -Werror -I"$root/src" -c "$source" -o "$out/$(basename "$source").o"
  echo "compiled for Windows: ${source#"$root"/}"
done
