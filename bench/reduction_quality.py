#!/usr/bin/python3
"""The reduction's quality against what a user does today, on pictures made by others.

For each picture of more than 36 colours (its alpha dropped first, so that both sides see the same colours): the
floor, where every colour snaps to its own nearest calculator colour with no limit on their count; Clipmill's
reduction (clipmill-export --reduce --write-picture); and ImageMagick's `convert PICTURE +dither -colors 36`
followed by the palette match, each colour it leaves going to its nearest calculator colour. Each is the mean
distance per pixel from the picture's own colours (the palette match's distance: the sum of the three channels'
differences). Prints one line per picture and the medians of the excess over the floor.

Usage: reduction_quality.py CLIPMILL_EXPORT WORK_DIR LIMIT PICTURE...   (at most LIMIT pictures of > 36 colours,
       taken in an order shuffled the same way on every run)
"""

import os
import random
import statistics
import subprocess
import sys

import numpy as np


def palette():
    i = np.arange(256)
    red5, green6, blue5 = i >> 3, ((i & 7) << 3) | (i >> 5), i & 31
    return np.stack([(red5 << 3) | (red5 >> 2), (green6 << 2) | (green6 >> 4), (blue5 << 3) | (blue5 >> 2)], 1)


PALETTE = palette().astype(np.int32)


def read_rgb(path):
    """The picture's pixels as an (n, 3) array, alpha dropped as the program drops it."""
    size = subprocess.run(["identify", "-format", "%w %h\n", path], capture_output=True, check=True, text=True)
    width, height = map(int, size.stdout.split("\n")[0].split())
    raw = subprocess.run(["convert", path + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3)[:width * height].astype(np.int32), width, height


def nearest(colours):
    """NearestPaletteIndex for each row of `colours`: the lowest index at the smallest distance."""
    out = np.empty(len(colours), dtype=np.int64)
    for start in range(0, len(colours), 65536):
        part = colours[start:start + 65536]
        d = np.abs(part[:, None, :] - PALETTE[None, :, :]).sum(2)
        out[start:start + 65536] = d.argmin(1)  # argmin takes the first of equal minima
    return out


def snapped_distance(original, to_match):
    """Mean distance from `original` to the palette entry nearest each pixel of `to_match`."""
    unique, inverse = np.unique(to_match, axis=0, return_inverse=True)
    entries = PALETTE[nearest(unique)][inverse.reshape(-1)]
    return np.abs(original - entries).sum(1).mean()


def mean_distance(a, b):
    return np.abs(a - b).sum(1).mean()


def main():
    export, work, limit, pictures = sys.argv[1], sys.argv[2], int(sys.argv[3]), sorted(sys.argv[4:])
    random.Random(26).shuffle(pictures)  # the same spread over every folder on each run
    os.makedirs(work, exist_ok=True)
    flat, ours, theirs = (os.path.join(work, name) for name in ("flat.png", "ours.png", "theirs.png"))
    rows = []
    for path in pictures:
        if len(rows) >= limit:
            break
        try:
            original, width, height = read_rgb(path)
        except (subprocess.CalledProcessError, ValueError):
            continue
        colours = len(np.unique(original, axis=0))
        if colours <= 36:
            continue
        subprocess.run(["convert", path + "[0]", "-alpha", "off", "-depth", "8", "PNG24:" + flat], check=True,
                       capture_output=True)
        run = subprocess.run([export, flat, "--reduce", "--write-picture", ours], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{path}\tclipmill-export failed: {run.stderr.strip()}", flush=True)
            continue
        subprocess.run(["convert", flat, "+dither", "-colors", "36", "PNG24:" + theirs], check=True,
                       capture_output=True)
        unique = np.unique(original, axis=0)
        snap_only = len(np.unique(nearest(unique))) <= 36
        floor = snapped_distance(original, original)
        clipmill = mean_distance(original, read_rgb(ours)[0])
        magick = snapped_distance(original, read_rgb(theirs)[0])
        rows.append((path, colours, floor, clipmill, magick, snap_only))
        print(f"{path}\t{width}x{height}\t{colours}\tfloor {floor:.3f}\tclipmill {clipmill:.3f}\t"
              f"imagemagick {magick:.3f}", flush=True)
    if not rows:
        print("no picture of more than 36 colours")
        return 1
    ours_excess = [r[3] - r[2] for r in rows]
    theirs_excess = [r[4] - r[2] for r in rows]
    worse = [r[0] for r in rows if r[3] > r[4] + 1e-9]
    ratios = [o / t for o, t in zip(ours_excess, theirs_excess) if t > 0]
    median_ours, median_theirs = statistics.median(ours_excess), statistics.median(theirs_excess)
    print(f"pictures: {len(rows)}, of which the snap alone brings {sum(r[5] for r in rows)} to 36 colours or fewer")
    print(f"median excess over the floor: clipmill {median_ours:.3f}, imagemagick {median_theirs:.3f}")
    print(f"median of clipmill's excess / imagemagick's, per picture: {statistics.median(ratios):.3f}"
          if ratios else "imagemagick met the floor everywhere")
    verdict = "met" if median_ours <= 0.1 * median_theirs and len(rows) >= 200 else "MISSED"
    print(f"target: median excess <= 0.1 x imagemagick's over >= 200 pictures: {verdict}")
    print(f"pictures where clipmill is farther than imagemagick: {len(worse)} (target 0: "
          f"{'met' if not worse else 'MISSED'})")
    for path in worse:
        print(f"  farther: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
