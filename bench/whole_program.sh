#!/usr/bin/env bash
# Whole-program measurements under Xvfb at 60 Hz: start-up to the first window and resident memory, then
# idle CPU, each for Clipmill against the toolkit's floor (bench/qt_floor). Writes BUILD_DIR/whole_program.txt,
# with the picture-load table of bench/picture_load.sh appended when that has run.
# Usage: bench/whole_program.sh [BUILD_DIR]   (default build/bench)
# STARTUP_RUNS (default 7) and IDLE_SECONDS (default 10) change the effort.
set -euo pipefail
build=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
runs=${STARTUP_RUNS:-7}
seconds=${IDLE_SECONDS:-10}

for exe in "$build/clipmill" "$build/qt_floor"; do
  if [ ! -x "$exe" ]; then
    echo "whole_program: $exe is missing (cmake --build --preset bench)" >&2
    exit 1
  fi
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "whole_program: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
"$python" "$here/whole_program.py" pictures "$build/pictures" >/dev/null

# A display of our own, whichever number is free; gone when this script ends, however it ends.
work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "whole_program: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

report="$build/whole_program.txt"
{
  echo "Clipmill whole-program measurements, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "Machine: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg); Xvfb $DISPLAY 1920x1080x24, 60 Hz"
  echo "Programs: $build/clipmill (release) against $build/qt_floor (same window and controls, no logic)"
  echo
  "$python" "$here/whole_program.py" startup "$build" "$runs"
  echo
  "$python" "$here/whole_program.py" idle "$build" "$seconds" "$xvfb" "$build/pictures/idle_384x256.png"
  if [ -f "$build/picture_load.txt" ]; then
    echo
    echo "(bench/picture_load.sh, $(date -u -r "$build/picture_load.txt" '+%Y-%m-%d %H:%M UTC'))"
    cat "$build/picture_load.txt"
  fi
} | tee "$report.part"
mv "$report.part" "$report"
