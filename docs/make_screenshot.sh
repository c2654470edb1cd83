#!/usr/bin/env bash
# Regenerates docs/main-window.png: the main window under Xvfb with the sample picture loaded and a
# rectangle selected. Usage: docs/make_screenshot.sh [PROGRAM]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/release/clipmill}
work=$(mktemp -d)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $app 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
app=""
while ! grep -q '[0-9]' "$work/display"; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
"$program" 2>/dev/null &
app=$!
dialog=$(xdotool search --sync --onlyvisible --name '^Choisir votre image$' | head -n 1)
xdotool windowfocus --sync "$dialog" type --delay 20 "$here/../assets/sample.png"
xdotool key Return
window=$(xdotool search --sync --onlyvisible --name '^TI-83 CE Premium' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 1
# Step moves (Left Shift, then arrows) put the frame over one figure and refresh the preview.
tap() { xdotool keydown "$1"; sleep 0.12; xdotool keyup "$1"; sleep 0.3; }
tap Shift_L
for key in Right Right Right Down Down; do tap "$key"; done
xdotool keydown w; sleep 0.1; xdotool keyup w
sleep 1
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$here/main-window.png"
xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
wait $app || true
