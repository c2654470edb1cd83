#!/usr/bin/env python3
"""Seeds for fuzz_file_census: each file under the given folders, cut to MAX_BYTES, behind the byte that chooses
how the fuzz target reads it. Consecutive files get different bytes (an odd step through all 256), so that every
observer, piece size and census end meets every format of the suites.
Usage: make_seeds.py OUT_DIR MAX_BYTES FOLDER..."""
import os
import sys

STEP = 73  # odd, so i * STEP runs through every byte value; 73 % 4 == 1 turns the observer at every file


def main():
    out, max_bytes, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    files = []
    for folder in folders:
        for root, _, names in os.walk(folder):
            files.extend(os.path.join(root, name) for name in names)
    files.sort()
    for i, path in enumerate(files):
        with open(path, "rb") as f:
            content = f.read(max_bytes - 1)
        with open(os.path.join(out, f"seed{i:05d}"), "wb") as f:
            f.write(bytes([i * STEP % 256]) + content)
    print(f"make_seeds: {len(files)} seeds in {out}")


if __name__ == "__main__":
    main()
