#!/usr/bin/env bash
# Soak test: the sanitizer build of the program under random keyboard, mouse and dialog input for SOAK_MINUTES
# (default 20) on its own Xvfb. Same SOAK_SEED (default 1), same inputs. Logs and the summary go to build/soak/.
# Fails when a run crashes, reports a sanitizer error or a leak, hangs, exits non-zero, or grows in memory.
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cd "$repo"
minutes=${SOAK_MINUTES:-20}
seed=${SOAK_SEED:-1}
testdata=${CLIPMILL_TESTDATA:-$repo/../shared/testdata}
work=$repo/build/soak

scripts/install-deps.sh soak
cmake --preset test
cmake --build --preset test --target clipmill

suppressions=()
# Leaks inside Qt and the system libraries are not ours; the end-to-end tests keep the list.
if [ -f tests/e2e/lsan.supp ]; then suppressions=(--suppressions "$repo/tests/e2e/lsan.supp"); fi

rm -rf "$work"
mkdir -p "$work"
# Others may relink build/test while the soak runs: every run starts this copy.
cp build/test/clipmill "$work/clipmill"
python3 tests/soak/soak_driver.py --program "$work/clipmill" --testdata "$testdata" --work "$work" \
  --minutes "$minutes" --seed "$seed" "${suppressions[@]}" 2>&1 | tee "$work/soak.log"
exit "${PIPESTATUS[0]}"
