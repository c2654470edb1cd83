#!/usr/bin/env bash
# The browser build's figures: the size of everything the page downloads (build/web/, raw and compressed with gzip
# at its default level, as a web server sends it) against its target, and the decode of the 16-Mpixel 36-colour
# PNG, JPEG and TIFF that picture_load.sh makes, under Node, beside the same decoders built for this machine.
# Usage: bench/web_page.sh [BUILD_DIR]   (default build/bench, for its pictures; writes BUILD_DIR/web_page.txt)
# Needs the web build: make web, or cmake --preset web && cmake --build --preset web.
set -euo pipefail
build=${1:-build/bench}
root=$(cd "$(dirname "$0")/.." && pwd)
page=$root/build/web
web=$root/build/web-build
size_target=$((3 * 1024 * 1024 / 2))
runs=3
rounds=3

if [ ! -f "$page/index.html" ]; then
  echo "web_page: no page in $page (make web)" >&2
  exit 1
fi
mkdir -p "$build"
{
  echo "-- everything the page downloads ($page)"
  raw=0
  packed=0
  for file in "$page"/*; do
    bytes=$(stat -c %s "$file")
    gzipped=$(gzip -c "$file" | wc -c)
    printf '  %-12s %9d bytes  %9d gzip\n' "$(basename "$file")" "$bytes" "$gzipped"
    raw=$((raw + bytes))
    packed=$((packed + gzipped))
  done
  verdict=met
  [ "$packed" -le "$size_target" ] || verdict=MISSED
  awk -v raw="$raw" -v packed="$packed" -v verdict="$verdict" 'BEGIN {
    printf "  %-12s %9d bytes  %9d gzip  (%.2f MiB; target <= 1.5 MiB: %s)\n", "all", raw, packed, packed / 1048576, verdict }'

  pictures=()
  for format in png jpg tif; do
    [ -f "$build/pictures/p36_16mp.$format" ] && pictures+=("$build/pictures/p36_16mp.$format")
  done
  if [ ! -x "$web/native/decode_timing" ] || [ ! -f "$web/decode_timing.js" ] || [ ${#pictures[@]} -eq 0 ]; then
    echo "-- decode under Node: skipped (needs the web build's decode_timing and picture_load.sh's pictures)"
  else
    echo "-- decode of the 16-Mpixel 36-colour pictures as the program reads them, fastest of $((rounds * runs)) (ms)"
    echo "   (Node's WebAssembly, not yet the page; the page's target is its load <= 2.0 x the native load)"
    # The two alternate, a few runs at a time, so that other work on the machine weighs on both alike.
    timings=$(for _ in $(seq "$rounds"); do
      "$web/native/decode_timing" "$runs" "${pictures[@]}" | sed 's/^/native\t/'
      node "$web/decode_timing.js" "$runs" "${pictures[@]}" | sed 's/^/wasm\t/'
    done)
    printf '  %-16s %10s %10s %8s\n' picture native wasm ratio
    echo "$timings" | awk -F'\t' '
      { key = $2; if (!(key in order)) { order[key] = ++count; names[count] = key }
        if (!((key, $1) in best) || $4 < best[key, $1]) best[key, $1] = $4 }
      END { for (i = 1; i <= count; i++) { key = names[i]; n = split(key, parts, "/")
              printf "  %-16s %10.1f %10.1f %8.2f\n", parts[n], best[key, "native"], best[key, "wasm"],
                     best[key, "wasm"] / best[key, "native"] } }'
  fi
} | tee "$build/web_page.txt"
