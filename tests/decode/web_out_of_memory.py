#!/usr/bin/env python3
"""The WebAssembly decoders refuse a picture whose pixels the heap cannot grow to hold, as the desktop refuses a
failed allocation, and go on decoding: run under Node with a heap that may grow to 48 MiB only, a 4000 x 4000 PNG
(61 MiB of pixels) is refused as out of memory, and a small one given after it still decodes.

Usage: web_out_of_memory.py NODE decode_timing_48mb.js
"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib


def write_png(path, width, height):
    """A PNG of one colour, 8-bit RGB."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    row = b"\0" + b"\x20\x40\x60" * width
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def main(argv):
    node, program = argv[1], argv[2]
    with tempfile.TemporaryDirectory() as folder:
        large = pathlib.Path(folder) / "large.png"
        small = pathlib.Path(folder) / "small.png"
        write_png(large, 4000, 4000)
        write_png(small, 64, 48)
        result = subprocess.run([node, program, "1", str(small), str(large), str(small)], capture_output=True,
                                text=True, check=False, timeout=300)
    outcomes = [line.split("\t")[1] for line in result.stdout.splitlines() if "\t" in line]
    expected = ["64x48", "refused OutOfMemory", "64x48"]
    if outcomes != expected:
        print(f"expected {expected}, got {outcomes}\n{result.stdout}{result.stderr[-4000:]}")
        return 1
    print("the 4000 x 4000 picture refused as out of memory; the small one decoded before and after it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
