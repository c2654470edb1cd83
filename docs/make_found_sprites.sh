#!/bin/sh
# Regenerates docs/found-sprites.png: the sample sheet at twice its size with a frame around each rectangle that
# `clipmill-export --auto` finds on it, drawn from the program's own --list.
# Usage: docs/make_found_sprites.sh [CLIPMILL_EXPORT [PICTURE_FILE]]
# (default build/release/clipmill-export and docs/found-sprites.png).
set -eu
here=$(dirname "$0")
program=${1:-build/release/clipmill-export}
out=${2:-$here/found-sprites.png}
sample=$here/../assets/sample.png
draw=""
# Each rectangle's frame lies on the pixels just around it, so the sprite itself stays in view.
for rect in $("$program" "$sample" --auto --list | grep -v '^#'); do
  IFS=, read -r x y w h <<EOF_RECT
$rect
EOF_RECT
  draw="$draw rectangle $((2 * x - 1)),$((2 * y - 1)) $((2 * (x + w))),$((2 * (y + h)))"
done
convert "$sample" -alpha off -scale 200% -fill none -stroke '#FFFF00' -strokewidth 1 -draw "$draw" \
  -define png:exclude-chunks=date,time "$out"
