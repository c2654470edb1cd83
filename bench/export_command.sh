#!/usr/bin/env bash
# clipmill-export writing a program file of a 16x16 grid of a 1-Mpixel 36-colour PNG, against ImageMagick's
# `identify -format %k` counting the colours of the same file, whole processes side by side in one run: time
# (hyperfine) and peak resident memory (/usr/bin/time). Targets: at most 0.25 x identify's time and 0.5 x its peak
# memory. The process floor, `clipmill-export --version`, shows how much of both the program's start takes before
# it reads anything.
# Usage: bench/export_command.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail
build=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
exe="$build/clipmill-export"
out="$build/export_command"

[ -x "$exe" ] || { echo "export_command: $exe is missing (cmake --build --preset bench)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "export_command: hyperfine is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "export_command: /usr/bin/time is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
mkdir -p "$out"

# 975 x 1033 = 1.007 Mpixel. A 16x16 grid keeps the tiles whose corner lies within the window program's limits
# (X 0 to 800, Y 0 to 650): from the origin that is 51 x 41 = 2091 tiles, more than the 401 rectangles the window
# program saves; from (656, 298) it cuts 10 x 23 = 230 tiles, whose program (63,812 bytes of tokens) still fits
# one calculator variable.
width=975
height=1033
picture="$out/p36_${width}x${height}.png"
if [ ! -f "$picture" ]; then
  "$python" - "$here" "$picture" "$width" "$height" <<'EOF'
import os, sys
sys.path.insert(0, sys.argv[1])
import whole_program
target, width, height = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
ppm = target + ".ppm"
whole_program.write_ppm(ppm, width, height)
whole_program.convert(ppm, target + ".part", "png")
os.replace(target + ".part", target)
os.remove(ppm)
EOF
fi

grid=(--grid 16x16+656+298 --8xp "$out/sheet.8xp")
whole=(--grid 16x16 --8xp "$out/whole.8xp")
identify=(/usr/bin/identify -format %k "$picture")
colours=$("${identify[@]}")
"$exe" "$picture" "${grid[@]}" || { echo "export_command: the grid export failed" >&2; exit 1; }
set +e
"$exe" "$picture" "${whole[@]}" 2>"$out/whole.err"
whole_code=$?
set -e

hyperfine -N --warmup 3 --runs 30 --ignore-failure --style none --export-json "$out/times.json" \
  -n identify "${identify[*]}" \
  -n export "$exe $picture ${grid[*]}" \
  -n export_whole_grid "$exe $picture ${whole[*]}" \
  -n floor "$exe --version" >/dev/null

# The largest peak resident size of five runs, in KiB; /usr/bin/time writes it to a file of its own.
peak_kib() {
  local most=0 kib
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M -o "$out/time.txt" "$@" >/dev/null 2>&1 || true
    kib=$(tail -n 1 "$out/time.txt")
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$most"
}

identify_kib=$(peak_kib "${identify[@]}")
export_kib=$(peak_kib "$exe" "$picture" "${grid[@]}")
whole_kib=$(peak_kib "$exe" "$picture" "${whole[@]}")
floor_kib=$(peak_kib "$exe" --version)

"$python" - "$out/times.json" "$picture" "$width" "$height" "$colours" "$identify_kib" "$export_kib" \
  "$whole_kib" "$floor_kib" "$whole_code" "$out/sheet.8xp" "$out/whole.err" <<'EOF'
import json, os, sys
(times, picture, width, height, colours, identify_kib, export_kib, whole_kib, floor_kib, whole_code,
 program, whole_err) = sys.argv[1:]
results = {r["command"]: r for r in json.load(open(times))["results"]}
median = {name: r["median"] for name, r in results.items()}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
decoded = int(width) * int(height) * 4
file_bytes = os.path.getsize(picture)
time_ratio = median["export"] / median["identify"]
cpu_ratio = cpu["export"] / cpu["identify"]
memory_ratio = int(export_kib) / int(identify_kib)
load = os.getloadavg()[0]

def met(ok):
    return "met" if ok else "NOT met"

print(f"picture: {picture} ({width}x{height}, {colours} colours by identify, {file_bytes} bytes, "
      f"{decoded / 1048576:.1f} MiB decoded)")
print(f"program file: {os.path.getsize(program)} bytes")
print(f"{'command':<58} {'wall median':>11} {'CPU':>9} {'peak RSS':>10}")
rows = [("identify -format %k", "identify", identify_kib),
        ("clipmill-export --grid 16x16+656+298 --8xp (230 tiles)", "export", export_kib),
        (f"clipmill-export --grid 16x16 --8xp (exit {whole_code})", "export_whole_grid", whole_kib)]
for label, name, kib in rows:
    print(f"{label:<58} {median[name] * 1000:8.1f} ms {cpu[name] * 1000:6.1f} ms {int(kib) / 1024:6.1f} MiB")
print(f"{'clipmill-export --version (the process floor)':<58} {median['floor'] * 1000:8.1f} ms "
      f"{cpu['floor'] * 1000:6.1f} ms {int(floor_kib) / 1024:6.1f} MiB")
print(f"  the whole-grid run said: {open(whole_err).read().strip()}")
print(f"time: wall {time_ratio:.3f} x identify, CPU (user + system) {cpu_ratio:.3f} x (target at most 0.25): "
      f"wall {met(time_ratio <= 0.25)}, CPU {met(cpu_ratio <= 0.25)}; load average {load:.1f} on {os.cpu_count()} cores")
print(f"memory: peak {int(export_kib) / 1024:.1f} MiB, {memory_ratio:.3f} x identify's (target at most 0.5): "
      f"{met(memory_ratio <= 0.5)}; above the process floor: {(int(export_kib) - int(floor_kib)) / 1024:.1f} MiB")
EOF
