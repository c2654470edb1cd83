#!/usr/bin/env bash
# What a long load's progress bar and Cancel cost in the page: the 1 GiB PNG loaded in the page and in the same page
# built without them, alternating (bench/web_progress.py). Needs the web build (cmake --build --preset web).
# Usage: bench/web_progress.sh [BUILD_DIR]   (default build/bench; writes BUILD_DIR/web_progress.txt)
# WEB_RUNS (default 5) sets the rounds.
set -euo pipefail
build=${1:-build/bench}
root=$(cd "$(dirname "$0")/.." && pwd)
plain=$root/build/web-build/no-progress
for page in "$root/build/web/index.html" "$plain/index.html"; do
  if [ ! -f "$page" ]; then
    echo "web_progress: $page is missing (cmake --preset web && cmake --build --preset web)" >&2
    exit 1
  fi
done
mkdir -p "$build"
/usr/bin/python3 "$root/bench/web_progress.py" "$root/build/web" "$plain" "${WEB_RUNS:-5}" | tee "$build/web_progress.txt.part"
mv "$build/web_progress.txt.part" "$build/web_progress.txt"
