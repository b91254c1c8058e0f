#!/bin/bash
# Draws the product artwork into ui/icon.png (512 x 512 RGBA): a rounded badge in
# the launcher's blues with a white and a warm speech bubble. Everything is drawn
# at four times the size and scaled down once, which gives smooth edges.
# Regenerate the bundle icons afterwards with make-icons.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../ui/icon.png}
S=4
N=$((512 * S))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Badge: diagonal gradient inside a rounded square, transparent corners.
convert -size ${N}x${N} -define gradient:direction=SouthEast gradient:'#2387c0'-'#0e4669' "$work/gradient.png"
convert -size ${N}x${N} xc:none -fill white \
  -draw "scale $S,$S roundrectangle 24,24 487,487 110,110" "$work/mask.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/badge.png"

# A faint light from above over the upper half.
convert -size ${N}x$((N * 11 / 20)) gradient:'rgba(255,255,255,0.16)'-'rgba(255,255,255,0)' \
  -background none -extent ${N}x${N} "$work/sheen.png"
convert "$work/sheen.png" "$work/mask.png" -compose DstIn -composite "$work/sheen.png"

# Warm bubble behind, tail to the lower right.
convert -size ${N}x${N} xc:none -draw "
  scale $S,$S
  fill '#ca7b22'
  roundrectangle 232,112 418,262 56,56
  path 'M 346,252 C 362,280 386,298 416,306 C 402,288 396,266 400,232 Z'" "$work/warm.png"

# White bubble in front, tail to the lower left.
convert -size ${N}x${N} xc:none -draw "
  scale $S,$S
  fill white
  roundrectangle 96,176 356,370 70,70
  path 'M 122,336 C 122,370 112,394 94,414 C 134,410 168,392 194,360 Z'" "$work/white.png"

# The white bubble's soft shadow, kept inside the badge.
convert "$work/white.png" -channel RGB -fill '#082f47' -colorize 100 +channel \
  -channel A -evaluate multiply 0.45 +channel -background none -blur 0x$((10 * S)) \
  -distort SRT "0,0 1 0 $((2 * S)),$((8 * S))" "$work/mask.png" -compose DstIn -composite "$work/shadow.png"

convert "$work/badge.png" \
  "$work/sheen.png" -compose Over -composite \
  "$work/warm.png" -compose Over -composite \
  "$work/shadow.png" -compose Over -composite \
  "$work/white.png" -compose Over -composite \
  -draw "
    scale $S,$S
    fill '#176b9b'
    circle 168,273 168,292
    circle 226,273 226,292
    fill '#ca7b22'
    circle 284,273 284,292" \
  -filter Lanczos -resize 512x512 -strip PNG32:"$out"
