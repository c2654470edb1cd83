#!/usr/bin/env bash
# Every benchmark of this tree against the same benchmark of an earlier commit, in one run: each benchmark executable
# and script that both trees have runs in the earlier tree, then in this one, before the next begins, so that both
# sides of a figure see the same machine at nearly the same time. The earlier tree shares this tree's generated
# pictures, so both read the very same files. Ends with bench/before_after.py's table of every figure both runs
# printed, side by side.
# The benchmark executables, quick and noisy beside the scripts, run ROUNDS times (default 3) each side, alternating.
# Usage: bench/before_after.sh REV [BUILD_DIR [STEP...]]   (default build/bench and every step both trees have;
#        writes BUILD_DIR/before_after/)
# Needs this tree's bench and web builds (make bench builds both); builds REV's into build/before/.
set -euo pipefail
rev=${1:?usage: bench/before_after.sh REV [BUILD_DIR [STEP...]]}
rounds=${ROUNDS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${2:-build/bench}"
build=$(cd "${2:-build/bench}" && pwd)
before=$root/build/before
out=$build/before_after

if [ ! -d "$before" ]; then
  git -C "$root" worktree add --detach "$before" "$rev"
else
  git -C "$before" checkout --detach --quiet "$rev"
fi
mkdir -p "$before/build" "$build/pictures" "$out"
# The earlier tree builds its page with the decoders this tree built for the browser.
[ -e "$before/build/web-deps" ] || ln -s "$root/build/web-deps" "$before/build/web-deps"
(cd "$before" && cmake --preset bench >/dev/null && cmake --build --preset bench &&
  cmake --preset web >/dev/null && cmake --build --preset web)
mkdir -p "$before/build/bench"
rm -rf "$before/build/bench/pictures"
ln -s "$(cd "$build/pictures" && pwd)" "$before/build/bench/pictures"

steps=()
for exe in "$build"/bench/*_bench; do
  name=$(basename "$exe")
  [ -x "$before/build/bench/bench/$name" ] && steps+=("$name")
done
for script in "$root"/bench/*.sh; do
  name=$(basename "$script")
  case $name in run_all.sh | before_after.sh) continue ;; esac
  [ -x "$before/bench/$name" ] && steps+=("$name")
done

[ $# -gt 2 ] && steps=("${@:3}")

status=0
for step in "${steps[@]}"; do
  case $step in *_bench) n=$rounds ;; *) n=1 ;; esac
  rm -f "$out/$step".*.txt
  for round in $(seq "$n"); do
    for side in before after; do
      if [ $side = before ]; then tree=$before; tree_build=$before/build/bench; else tree=$root; tree_build=$build; fi
      echo "== $step ($side, $round of $n)"
      case $step in
        *_bench) "$tree_build/bench/$step" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
                   >"$out/$step.$side.$round.txt" || status=1 ;;
        *) (cd "$tree" && "bench/$step" "$tree_build") >"$out/$step.$side.$round.txt" 2>&1 || status=1 ;;
      esac
    done
  done
done
/usr/bin/python3 "$root/bench/before_after.py" "$out" "${steps[@]}" | tee "$out/summary.txt"
exit $status
