#!/usr/bin/env python3
"""What a heaptrack recording of the window program holds at two moments, and which call stacks account for the
difference.

heaptrack's own summaries look at the end of a run (leaks) or at its peak; a heap that creeps while the program
runs and is freed at exit shows in neither. This reads the recording itself, replays every allocation and free,
and reports:
- the live heap over time (one line a minute) and its least-squares slope between --from and --to;
- the call stacks whose live bytes grew most between --from and --to, each shown by its allocating end (--frames
  frames) and the program's own frame that it is under.

Usage: heap_growth.py RECORDING.zst [--from S] [--to S] [--top N] [--frames N] [--leave-out FUNCTION]...
Times are seconds since the program started; --to defaults to a few seconds before the recording ends, so that
the teardown at exit is left out.
"""

import argparse
import gzip
import io
import subprocess
import sys
from collections import defaultdict

OUR_PROGRAM_MARK = "clipmill::"
EXIT_MARGIN_SECONDS = 5.0


def open_recording(path):
    if path.endswith(".zst"):
        process = subprocess.Popen(["zstdcat", path], stdout=subprocess.PIPE)
        return io.TextIOWrapper(process.stdout, encoding="utf-8", errors="replace")
    if path.endswith(".gz"):
        return gzip.open(path, "rt", encoding="utf-8", errors="replace")
    return open(path, encoding="utf-8", errors="replace")


class Recording:
    """The parts of heaptrack's interpreted format that say what is live when: strings (s), instruction pointers
    (i), stack frames (t), allocation kinds (a: size and stack), allocations and frees of a kind (+ and -) and
    the clock (c, milliseconds since start)."""

    def __init__(self, path, moments, leave_out=()):
        self.leave_out = tuple(leave_out)
        self.left_out = []  # per kind: whether its stack passes through a function left out of the curve
        self.strings = [""]
        self.ips = [None]  # (module, function) string indices
        self.traces = [(0, 0)]  # (ip index, parent trace index)
        self.kinds = []  # (size, trace index)
        self.counts = []  # live allocations per kind, now
        self.moments = sorted(moments)
        self.at_moment = {}  # moment -> live allocations per kind then
        self.curve = []  # (seconds, live bytes) once a second
        self.live_bytes = 0
        self.end = 0.0
        self.read(path)

    def read(self, path):
        pending = list(self.moments)
        next_curve = 0.0
        with open_recording(path) as lines:
            for line in lines:
                tag = line[:1]
                if tag == "+":
                    kind = int(line[2:], 16)
                    self.counts[kind] += 1
                    if not self.left_out[kind]:
                        self.live_bytes += self.kinds[kind][0]
                elif tag == "-":
                    kind = int(line[2:], 16)
                    self.counts[kind] -= 1
                    if not self.left_out[kind]:
                        self.live_bytes -= self.kinds[kind][0]
                elif tag == "c":
                    now = int(line[2:], 16) / 1000.0
                    while pending and now >= pending[0]:
                        self.at_moment[pending.pop(0)] = list(self.counts)
                    if now >= next_curve:
                        self.curve.append((now, self.live_bytes))
                        next_curve = now + 1.0
                    self.end = now
                elif tag == "a":
                    size, trace = line[2:].split()
                    self.kinds.append((int(size, 16), int(trace, 16)))
                    self.counts.append(0)
                    self.left_out.append(bool(self.leave_out) and any(
                        name in frame for frame in self.stack(self.kinds[-1][1]) for name in self.leave_out))
                elif tag == "t":
                    ip, parent = line[2:].split()
                    self.traces.append((int(ip, 16), int(parent, 16)))
                elif tag == "i":
                    fields = line[2:].split()
                    module = int(fields[1], 16)
                    function = int(fields[2], 16) if len(fields) > 2 else 0
                    self.ips.append((module, function))
                elif tag == "s":
                    self.strings.append(line[2:].rstrip("\n").split(" ", 1)[-1])

    def frame_name(self, ip_index):
        module, function = self.ips[ip_index]
        name = self.strings[function] if function else "??"
        return f"{name}  [{self.strings[module].rsplit('/', 1)[-1]}]"

    def stack(self, trace):
        frames = []
        while trace:
            ip, trace = self.traces[trace]
            frames.append(self.frame_name(ip))
        return frames

    def live_at(self, moment):
        """Live allocations per kind at the first clock tick at or after the moment (now if none)."""
        return self.at_moment.get(moment, self.counts)


def cut_stack(frames, depth):
    """The allocating end of the stack, `depth` frames, and the program's own frame that it is under (the first
    one met walking outwards): what was made, and on whose behalf."""
    head = frames[:depth]
    ours = next((frame for frame in frames if OUR_PROGRAM_MARK in frame), None)
    if ours is not None and ours not in head:
        head = head + ["...", ours]
    return tuple(head)


def least_squares_slope(points):
    n = len(points)
    mean_t = sum(t for t, _ in points) / n
    mean_v = sum(v for _, v in points) / n
    variance = sum((t - mean_t) ** 2 for t, _ in points)
    return sum((t - mean_t) * (v - mean_v) for t, v in points) / variance if variance else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording")
    parser.add_argument("--from", dest="start", type=float, default=120.0)
    parser.add_argument("--to", dest="stop", type=float, default=None)
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument("--frames", type=int, default=7, help="frames shown from the allocating end")
    parser.add_argument("--leave-out", action="append", default=[], metavar="FUNCTION",
                        help="leave stacks through this function out of the curve and its slope (repeatable): what "
                             "remains once a known cache or a text the user asked for is set aside")
    args = parser.parse_args()

    # The end is known only after reading: read once with the start, then take the end from the curve.
    moments = [args.start] + ([args.stop] if args.stop is not None else [])
    recording = Recording(args.recording, moments, args.leave_out)
    stop = args.stop if args.stop is not None else recording.end - EXIT_MARGIN_SECONDS
    if args.stop is None:
        recording = Recording(args.recording, [args.start, stop], args.leave_out)
    before, after = recording.live_at(args.start), recording.live_at(stop)

    print(f"recording: {args.recording}, {recording.end:.0f} s")
    left_out = f" (left out: {', '.join(args.leave_out)})" if args.leave_out else ""
    print(f"live heap{left_out}, one line a minute:")
    for t, live in recording.curve[::60]:
        print(f"  {t:6.0f} s  {live / 1024:10.1f} KiB")
    part = [(t, live / 1024) for t, live in recording.curve if args.start <= t <= stop]
    if len(part) >= 3:
        print(f"slope {args.start:.0f}-{stop:.0f} s: {least_squares_slope(part) * 60:+.1f} KiB/min, "
              f"{part[-1][1] - part[0][1]:+.1f} KiB from first to last")

    growth = defaultdict(int)
    count_growth = defaultdict(int)
    for kind, (size, trace) in enumerate(recording.kinds):
        was = before[kind] if kind < len(before) else 0
        now = after[kind] if kind < len(after) else 0
        if now != was:
            key = cut_stack(recording.stack(trace), args.frames)
            growth[key] += (now - was) * size
            count_growth[key] += now - was
    ranked = sorted(growth.items(), key=lambda item: -item[1])
    total = sum(growth.values())
    print(f"\nlive bytes {args.start:.0f} s -> {stop:.0f} s: {total / 1024:+.1f} KiB; stacks that grew most:")
    for key, grown in ranked[: args.top]:
        if grown <= 0:
            break
        print(f"\n{grown / 1024:+9.1f} KiB in {count_growth[key]:+d} allocations")
        for frame in key:
            print(f"      {frame[:170]}")
    shrunk = sorted((item for item in ranked if item[1] < 0), key=lambda item: item[1])
    if shrunk:
        print(f"\nstacks that shrank, {sum(g for _, g in shrunk) / 1024:+.1f} KiB from {len(shrunk)}; most:")
        for key, grown in shrunk[: max(3, args.top // 3)]:
            print(f"\n{grown / 1024:+9.1f} KiB in {count_growth[key]:+d} allocations")
            for frame in key:
                print(f"      {frame[:170]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
