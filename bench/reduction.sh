#!/usr/bin/env bash
# The reduction to 36 calculator colours against what a user does today (`convert PICTURE +dither -colors 36`, then
# the palette match), side by side in one run:
#   quality  on the sprite and tile sheets of Debian's game data packages and on JPEG photographs: each picture's
#            excess over the floor (every colour snapped to its own nearest calculator colour), bench/reduction_quality.py;
#            targets: Clipmill's median excess at most 0.1 x ImageMagick's over at least 200 pictures, and on no
#            picture farther than ImageMagick;
#   speed    on a 16-Mpixel JPEG photograph (and a baseline one of 20 Mpixel): the reduction in the process (reduce_timing) against ImageMagick's
#            whole command (target 0.1 x) and against the load that decodes and counts the picture whole (target
#            2.0 x); `clipmill-export --reduce` against ImageMagick (target 0.15 x); the same reduction in
#            WebAssembly under Node against this machine's (target 2.0 x), with the pixels' hash, which must agree;
#            the peak memory that --reduce adds to the refusal's, against the picture and the census tables.
# Usage: bench/reduction.sh [BUILD_DIR]   (default build/bench; writes BUILD_DIR/reduction.txt)
set -euo pipefail
build=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
python=/usr/bin/python3
exe="$build/clipmill-export"
timing="$build/bench/reduce_timing"
web_timing="$root/build/web-build/reduce_timing.js"
out="$build/reduction"
# Installed by scripts/install-deps.sh bench.
sheets=(/usr/share/games/freedroid /usr/share/games/supertux2 /usr/share/games/ceferino /usr/share/games/lbreakout2)
photo=/usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg  # 4096 x 4096, progressive
photos=("$photo" /usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg)  # the second: 6028 x 3391, baseline

for program in "$exe" "$timing"; do
  [ -x "$program" ] || { echo "reduction: $program is missing (cmake --build --preset bench)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "reduction: hyperfine is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
for picture in "${photos[@]}"; do
  [ -f "$picture" ] || { echo "reduction: $picture is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
mkdir -p "$out"

{
  echo "-- quality: sprite and tile sheets (PNG) of Debian's game data packages"
  mapfile -t pngs < <(find "${sheets[@]}" -name '*.png' 2>/dev/null | sort)
  "$python" "$here/reduction_quality.py" "$exe" "$out/sheets" 300 "${pngs[@]}"
  echo "-- quality: JPEG photographs"
  "$python" "$here/reduction_quality.py" "$exe" "$out/photos" 10 "${photos[@]}" | grep -v '^target: median'

  echo "-- speed: the two photographs; the first is the one of 16 Mpixel, progressive, the second a baseline JPEG"
  echo "reduce_timing columns: file, sides, colours before, after, mean distance, pixel hash, then fastest and median"
  echo "ms of the decode, the load (decode and census counted to the end) and the reduction"
  native=$("$timing" 5 "${photos[@]}")
  echo "$native" | sed 's/^/native	/'
  wasm=""
  if [ -f "$web_timing" ]; then
    wasm=$(node "$web_timing" 5 "${photos[@]}")
    echo "$wasm" | sed 's/^/wasm	/'
  else
    echo "wasm: skipped (needs the web build's reduce_timing: cmake --build --preset web)"
  fi
  for n in "${!photos[@]}"; do
    hyperfine -N --runs 3 --style none --export-json "$out/magick$n.json" \
      "/usr/bin/convert ${photos[$n]} +dither -colors 36 $out/magick.png" >/dev/null
    hyperfine -N --runs 5 --style none --export-json "$out/export$n.json" "$exe ${photos[$n]} --reduce" >/dev/null 2>&1
    # Peak resident memory with the reduction and without (the picture then refused), in KiB.
    /usr/bin/time -f %M -o "$out/peak$n.reduce" "$exe" "${photos[$n]}" --reduce >/dev/null 2>&1
    /usr/bin/time -f %M -o "$out/peak$n.plain" "$exe" "${photos[$n]}" >/dev/null 2>&1 || true
  done
  "$python" - "$out" "$native" "$wasm" <<'PY'
import json, sys
out, native, wasm = sys.argv[1], sys.argv[2].split("\n"), sys.argv[3].split("\n") if sys.argv[3] else []
median = lambda name: json.load(open(f"{out}/{name}.json"))["results"][0]["median"] * 1000
def verdict(value, limit):
    return f"{value:.3f} (target <= {limit}: {'met' if value <= limit else 'MISSED'})"
for n, line in enumerate(native):
    fields = line.split("\t")
    magick, export = median(f"magick{n}"), median(f"export{n}")
    load, reduce = float(fields[9]), float(fields[11])
    print(f"{fields[0]}: convert +dither -colors 36 {magick:.0f} ms; clipmill-export --reduce {export:.0f} ms; "
          f"load {load:.0f} ms; reduction {reduce:.0f} ms (medians)")
    print("  reduction / ImageMagick: " + verdict(reduce / magick, 0.1))
    print("  reduction / the load: " + verdict(reduce / load, 2.0))
    print("  clipmill-export --reduce / ImageMagick: " + verdict(export / magick, 0.15))
    width, height = map(int, fields[1].split("x"))
    picture_mib = width * height * 4 / 1048576
    peak = lambda kind: int(open(f"{out}/peak{n}.{kind}").read().split()[-1])  # after time's note of the exit code
    extra = (peak("reduce") - peak("plain")) / 1024
    print(f"  peak memory of --reduce above the refusal's: {extra:.0f} MiB, against the picture's {picture_mib:.0f} MiB "
          f"and the census tables' 18 MiB: " + verdict(extra / (picture_mib + 18), 1.0))
    if n < len(wasm):
        other = wasm[n].split("\t")
        print("  WebAssembly reduction / native: " + verdict(float(other[11]) / reduce, 2.0))
        same = other[3:6] == fields[3:6]
        print(f"  same pixels in WebAssembly as native (hash {fields[5]}): {'yes' if same else 'NO'}")
PY
} 2>&1 | tee "$build/reduction.txt"
