#!/bin/bash
# Makes the bundle icons from the product artwork ui/icon.png:
#   32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.icns, icon.ico
# (the .ico holds 16, 24, 32, 48, 64 and 256 px images, 32 bits each).
# Needs imagemagick, icnsutils and icoutils.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_png=$here/../ui/icon.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -strip drops the time stamps, so that unchanged artwork gives unchanged files.
scaled() {
  convert "$source_png" -filter Lanczos -resize "$1x$1" -strip PNG32:"$2"
}

size=$(identify -format '%wx%h' "$source_png")
if [ "$size" != 512x512 ]; then
  echo "make-icons.sh: $source_png is $size, expected 512x512" >&2
  exit 1
fi

for px in 16 24 32 48 64 128 256 512; do
  scaled "$px" "$work/$px.png"
done

cp "$work/32.png" "$here/32x32.png"
cp "$work/128.png" "$here/128x128.png"
cp "$work/256.png" "$here/128x128@2x.png"

png2icns "$here/icon.icns" "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null

# All six as uncompressed 32-bit images: not every .ico reader takes PNG entries.
icotool --create --output="$here/icon.ico" \
  "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png"
