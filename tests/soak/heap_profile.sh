#!/usr/bin/env bash
# Heap profile of the window program under the soak's steady input: the release build runs under heaptrack for
# SOAK_MINUTES (default 10) with SOAK_SEED (default 1), all of it steady (no loads after the first, no quitting),
# and heap_growth.py reports the live heap a minute at a time, its slope after HEAP_FROM seconds (default 120) and
# the call stacks that grew. Recordings, logs and the report go to build/heap-profile/. Not part of `make test`.
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cd "$repo"
minutes=${SOAK_MINUTES:-10}
seed=${SOAK_SEED:-1}
from=${HEAP_FROM:-120}
testdata=${CLIPMILL_TESTDATA:-$repo/../shared/testdata}
work=$repo/build/heap-profile

scripts/install-deps.sh soak
cmake --preset release
cmake --build --preset release --target clipmill

rm -rf "$work"
mkdir -p "$work"
cp build/release/clipmill "$work/clipmill"
python3 tests/soak/soak_driver.py --program "$work/clipmill" --testdata "$testdata" --work "$work" \
  --minutes "$minutes" --seed "$seed" --steady-seconds "$(awk "BEGIN { print $minutes * 60 }")" \
  --launcher "heaptrack --output $work/heaptrack.run{run}" 2>&1 | tee "$work/soak.log" || true

# The longest run is the one the steady input went to; the others ended at a cancelled start-up dialog.
recording=$(ls -S "$work"/heaptrack.run* | head -n 1)
python3 tests/soak/heap_growth.py "$recording" --from "$from" | tee "$work/report.txt"
