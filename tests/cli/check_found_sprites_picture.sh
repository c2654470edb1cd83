#!/bin/sh
# The README's picture of the sprites --auto finds on the sample sheet is the one the program draws today:
# docs/make_found_sprites.sh run again with the built clipmill-export gives the same pixels.
# Usage: check_found_sprites_picture.sh CLIPMILL_EXPORT
set -eu
docs=$(dirname "$0")/../../docs
fresh=$(mktemp --suffix=.png)
trap 'rm -f "$fresh"' EXIT
"$docs/make_found_sprites.sh" "$1" "$fresh"
differing=$(compare -metric AE "$docs/found-sprites.png" "$fresh" null: 2>&1) || true
if [ "$differing" != "0" ]; then
  echo "docs/found-sprites.png differs from what docs/make_found_sprites.sh draws now ($differing pixels): run it" >&2
  exit 1
fi
