#!/bin/sh
# Runs one fuzz target on its corpus, seeded from its folders of the shared decoder suites, or from the project's
# own fixtures where the suites are absent.
# Usage: run_fuzz.sh SUITES FIXTURES SEED[:SEED...] PROGRAM OPTION... CORPUS
# CLIPMILL_TESTDATA, when set, names the suites' folder in place of SUITES.
set -eu
suites=${CLIPMILL_TESTDATA:-$1}
fixtures=$2
seeds=$3
shift 3
found=0
old_ifs=$IFS
IFS=:
for seed in $seeds; do
  if [ -d "$suites/$seed" ]; then
    set -- "$@" "$suites/$seed"
    found=1
  fi
done
IFS=$old_ifs
if [ "$found" -eq 0 ]; then
  echo "run_fuzz: the shared decoder suites are not in $suites: put them there (scripts/fetch-testdata.sh fetches them) or name their folder in CLIPMILL_TESTDATA; seeding from $fixtures" >&2
  set -- "$@" "$fixtures"
fi
exec "$@"
