#!/usr/bin/env bash
# The browser page against the window program in one run: the load of the 16-Mpixel 36-colour PNG, JPEG and TIFF,
# the way from navigation to the open-file dialog, and the size of everything the page downloads, each with its
# target (bench/web_targets.py says what each side measures). Builds the page with the web preset when it is missing.
# Usage: bench/web_targets.sh [BUILD_DIR]   (default build/bench; writes BUILD_DIR/web_targets.txt)
# WEB_RUNS (default 5) sets the runs of each measurement.
set -euo pipefail
build=${1:-build/bench}
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/bench
python=/usr/bin/python3
runs=${WEB_RUNS:-5}

for exe in "$build/clipmill" "$build/bench/picture_side_bench"; do
  if [ ! -x "$exe" ]; then
    echo "web_targets: $exe is missing (cmake --build --preset bench)" >&2
    exit 1
  fi
done
for tool in /usr/bin/chromium /usr/bin/chromedriver Xvfb; do
  command -v "$tool" >/dev/null || { echo "web_targets: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
if [ ! -f "$root/build/web/index.html" ]; then
  echo "web_targets: no page in build/web/, building it"
  (cd "$root" && scripts/build-web-deps.sh && cmake --preset web && cmake --build --preset web --target clipmill_web)
fi
"$python" "$here/whole_program.py" pictures "$build/pictures"
"$python" "$here/load_targets.py" pictures "$build/pictures"
"$python" "$here/web_targets.py" "$build" "$root/build/web" "$runs" | tee "$build/web_targets.txt.part"
mv "$build/web_targets.txt.part" "$build/web_targets.txt"
