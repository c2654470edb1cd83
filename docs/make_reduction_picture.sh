#!/usr/bin/env bash
# Remakes docs/reduction.png: a sheet of Debian's ceferino-data (items.png, by Hugo Ruscitti and others, GPL-2+)
# as the program reads it (its alpha dropped), beside what clipmill-export --reduce makes of it, both shown at twice
# their size. Needs the release build (make build), ImageMagick and ceferino-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sheet=/usr/share/games/ceferino/ima/items.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/release/clipmill-export" "$sheet" --reduce --write-picture "$work/reduced.png" >/dev/null
convert "$sheet" -alpha off -filter point -resize 200% "$work/before.png"
convert "$work/reduced.png" -filter point -resize 200% "$work/after.png"
convert "$work/before.png" -size 16x1 xc:white "$work/after.png" -background white -gravity center +append \
  -strip "PNG24:$root/docs/reduction.png"
