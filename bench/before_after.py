#!/usr/bin/env python3
"""Sets each figure of an earlier tree's benchmark output beside the same figure of this tree's.

Usage: before_after.py OUT_DIR STEP...   (reads OUT_DIR/STEP.before*.txt and OUT_DIR/STEP.after*.txt, one per round)

Google Benchmark's tables are read by their columns: of each benchmark's median, the wall and CPU time and every
counter; a counter per second is better higher, every other figure lower, and a figure more than 5 % worse is marked
"!". With several rounds a side, each figure is the median of the rounds.

The scripts print reports of many shapes, so there a figure is found by its line: the line's text with every number
taken out is its label, and a label's n-th line before is set beside its n-th line after. Which way is better is not
known there, so a line whose numbers moved more than 5 % either way is marked "?" for whoever reads the table. Sizes
of generated files and the like pair up too.
"""

import glob
import re
import statistics
import sys
from collections import defaultdict

LIMIT = 0.05
# A number standing alone: not the 16 of "p36_16mp", which names the picture.
NUMBER = re.compile(r"(?<![\w.])-?\d+(?:\.\d+)?(?![\w.])")
# A Google Benchmark table inside a script's report keeps its medians; the machine's load and the clock pair up as
# figures but are none.
NOT_FIGURES = re.compile(r"_(?:mean|stddev|cv)\b|^Load Average|\d{4}-\d\d-\d\dT|UTC")
SCALE = {"": 1.0, "k": 1e3, "M": 1e6, "G": 1e9, "T": 1e12, "m": 1e-3, "u": 1e-6, "n": 1e-9}
TIME_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
COUNTER = re.compile(r"(\w+)=(-?\d+(?:\.\d+)?(?:e-?\d+)?)([kMGTmun]?)(?:i?/s|%)?")


def benchmark_figures(path):
    """Maps 'name: what' to a value, for each median row of a Google Benchmark console table."""
    found = {}
    with open(path, encoding="utf-8", errors="replace") as text:
        for line in text:
            fields = line.split()
            if len(fields) < 5 or not fields[0].endswith("_median"):
                continue
            name = fields[0][: -len("_median")]
            try:
                found[name + ": time"] = float(fields[1]) * TIME_UNIT[fields[2]]
                found[name + ": CPU"] = float(fields[3]) * TIME_UNIT[fields[4]]
            except (KeyError, ValueError):
                continue
            for key, value, scale in COUNTER.findall(" ".join(fields[5:])):
                found["%s: %s" % (name, key)] = float(value) * SCALE[scale]
    return found


def line_figures(path):
    """Maps (label, occurrence) to the numbers of that line, with the line itself."""
    seen = defaultdict(int)
    found = {}
    with open(path, encoding="utf-8", errors="replace") as text:
        for line in text:
            line = line.strip()
            if NOT_FIGURES.search(line):
                continue
            numbers = [float(n) for n in NUMBER.findall(line)]
            if not numbers:
                continue
            label = " ".join(NUMBER.sub("#", line).split())
            found[(label, seen[label])] = (line, numbers)
            seen[label] += 1
    return found


def change(before, after):
    if before == after:
        return 0.0
    if before == 0:
        return float("inf")
    return (after - before) / abs(before)


def rounds(out, step, side):
    return sorted(glob.glob("%s/%s.%s*.txt" % (out, step, side)))


def compare_benchmark(before_files, after_files):
    def medians(files):
        runs = [benchmark_figures(f) for f in files]
        keys = [k for k in runs[0] if all(k in r for r in runs)]
        return {k: statistics.median(r[k] for r in runs) for k in keys}

    old, new = medians(before_files), medians(after_files)
    worse = 0
    for key, before in old.items():
        if key not in new:
            print("    only before: %s" % key)
            continue
        after = new[key]
        moved = change(before, after)
        better_higher = key.endswith("_per_second")
        slower = -moved if better_higher else moved
        mark = "!" if slower > LIMIT else " "
        worse += mark == "!"
        print("  %s %-60s %12.4g %12.4g  %+6.1f %%" % (mark, key, before, after, 100 * moved))
    return worse


def compare_lines(before_file, after_file):
    old, new = line_figures(before_file), line_figures(after_file)
    for key, (line, numbers) in old.items():
        if key not in new:
            print("    only before: %s" % line)
            continue
        after_line, after_numbers = new[key]
        worst = max((change(b, a) for b, a in zip(numbers, after_numbers)), key=abs, default=0.0)
        mark = "?" if abs(worst) > LIMIT else " "
        print("  %s before: %s" % (mark, line))
        print("  %s  after: %s   (%+.1f %%)" % (mark, after_line, 100 * worst))
    for key, (line, _) in new.items():
        if key not in old:
            print("    only after: %s" % line)


def main(argv):
    out, steps = argv[1], argv[2:]
    worse = 0
    for step in steps:
        before_files, after_files = rounds(out, step, "before"), rounds(out, step, "after")
        print("== %s (%d and %d rounds)" % (step, len(before_files), len(after_files)))
        if not before_files or not after_files:
            print("    no output of one side")
            continue
        if step.endswith("_bench"):
            print("    %-60s %12s %12s  %8s" % ("median of the rounds' medians", "before", "after", "change"))
            worse += compare_benchmark(before_files, after_files)
        else:
            compare_lines(before_files[0], after_files[0])
    print("== %d benchmark figures more than %.0f %% worse" % (worse, 100 * LIMIT))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
