#!/usr/bin/env bash
# Runs every benchmark executable of a build tree, then the whole-program measurements.
set -euo pipefail
build=${1:-build/bench}
status=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_counters_tabular=true || status=1
done
here=$(dirname "$0")
for script in "$here"/*.sh; do
  # Neither is a benchmark of its own: this loop, and the comparison with an earlier commit, which runs this tree's.
  case $(basename "$script") in run_all.sh | before_after.sh) continue ;; esac
  echo "== $(basename "$script")"
  "$script" "$build" || status=1
done
exit $status
