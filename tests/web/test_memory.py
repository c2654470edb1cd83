#!/usr/bin/python3
"""The page's memory over a sequence of large loads and refusals, read as the page's WebAssembly memory size (it
never shrinks): a PNG whose header alone claims 16384 x 8192 pixels is refused without taking their memory, as
the first load and after large ones; the loads of a 1 GiB PNG, a 16384 x 8192 picture, a 16000 x 8000 one of one
colour and the 1 GiB PNG again never take more than the 1 GiB PNG's load alone, plus 10 %: a load does not hold
the previous picture, the new one and the file at once; the same loads again, the header among them, grow the
memory no further."""

import struct
import zlib

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
from test_long_load import LOAD_TIMEOUT, chunk, press_load_image, write_long_png  # noqa: E402

MIB = 1 << 20
# Room for what a refusal may take besides the picture: libpng's structures, a row or two.
SMALL = 16 * MIB
# How far a sequence of loads may take the memory past the largest of its loads alone.
BOUND = 1.10


def palette_png(path, width, height, colours):
    """An 8-bit palette PNG whose row y has colour y % len(colours)."""
    rows = b"".join(b"\0" + bytes([y % len(colours)]) * width for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
                     + chunk(b"PLTE", b"".join(bytes(c) for c in colours))
                     + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def header_only(path, width, height):
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", b"") + chunk(b"IEND", b""))


def memory(page):
    return page.js("return HEAP8.buffer.byteLength;")


def load(page, path, first=False):
    """Loads `path` through the dialog (the first one, or Load Image's) and answers the memory size after it."""
    if not first:
        press_load_image(page)
    page.choose_file(path)
    web.wait_for(lambda: page.box() is None, f"the load of {path.name} to end", LOAD_TIMEOUT)
    web.wait_for(lambda: page.frames() > 2, "a frame after the load")
    return memory(page)


def test(server, work):
    long_file = work / "long.png"
    write_long_png(long_file)
    big = work / "big.png"
    palette_png(big, 16384, 8192, [(10, 20, 30), (200, 100, 50), (5, 250, 5)])
    other = work / "other.png"
    palette_png(other, 16000, 8000, [(90, 90, 200)])
    header = work / "header.png"
    header_only(header, 16384, 8192)

    page = web.Page(server)
    try:
        page.wait_box("Choisir votre image")
        start = memory(page)
        after = load(page, header, first=True)
        web.check(after - start < SMALL, f"the header alone took {(after - start) / MIB:.0f} MiB")
        # The 1 GiB file and its 512 MiB picture: the largest of the loads, alone but for the header's few MiB.
        alone = load(page, long_file)
        sizes = [alone] + [load(page, path) for path in (big, other, long_file)]
        web.log("memory after each load: " + ", ".join(f"{size / MIB:.0f} MiB" for size in sizes))
        web.check(sizes[-1] <= alone * BOUND, f"the loads took {sizes[-1] / MIB:.0f} MiB, more than "
                  f"{BOUND:.2f} x the {alone / MIB:.0f} MiB of the largest alone")
        refused = load(page, header)
        web.check(refused == sizes[-1], f"the header after large loads took {(refused - sizes[-1]) / MIB:.0f} MiB")
        again = [load(page, path) for path in (big, header, other, long_file)]
        web.log("memory after each load of a second round: " + ", ".join(f"{size / MIB:.0f} MiB" for size in again))
        web.check(again[-1] == refused, f"a second round grew the memory from {refused / MIB:.0f} to "
                  f"{again[-1] / MIB:.0f} MiB")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
