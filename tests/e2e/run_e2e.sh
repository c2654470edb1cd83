#!/usr/bin/env bash
# Runs one end-to-end test script against the program on a private X server and a private D-Bus session.
# Usage: run_e2e.sh [--depth BITS] [--size WIDTHxHEIGHT] [--no-display] TEST_SCRIPT PROGRAM
# The X server picks a display number nobody uses and is stopped however the test ends.
set -euo pipefail

readonly START_TIMEOUT_TENTHS=600
depth=24
size=1280x1024
with_display=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --depth) depth="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --no-display) with_display=0; shift ;;
    *) break ;;
  esac
done
[[ $# -eq 2 ]] || { echo "usage: $0 [--depth BITS] [--size WIDTHxHEIGHT] [--no-display] TEST_SCRIPT PROGRAM" >&2; exit 2; }
test_script="$1"
program="$2"

# Debian's python carries pyatspi; a python found first on PATH may not.
readonly PYTHON=/usr/bin/python3
for tool in "$PYTHON" Xvfb xdotool xclip xwininfo xprop convert import dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    # A missing tool is a missing install step, not a reason to pass quietly.
    echo "e2e: $tool is missing (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  local status=$?
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

if [[ "$with_display" -eq 1 ]]; then
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${size}x${depth}" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for ((tenth = 0; ; ++tenth)); do
    if grep -q '[0-9]' "$work/display" 2>/dev/null; then break; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null || ((tenth > START_TIMEOUT_TENTHS)); then
      echo "e2e: Xvfb did not start" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
  # Should this script be killed outright (no trap runs), the server still goes with it.
  (while kill -0 $$ 2>/dev/null; do sleep 1; done; kill "$xvfb_pid" 2>/dev/null) </dev/null >/dev/null 2>&1 &
else
  unset DISPLAY
fi

export CLIPMILL="$program"
export CLIPMILL_E2E_WORK="$work"
export CLIPMILL_E2E_SCREEN="$size"
dbus-run-session -- "$PYTHON" "$test_script"
