#!/usr/bin/python3
"""The page's memory over a sequence of large loads and refusals, read as the page's WebAssembly memory size (it
never shrinks): a PNG whose header alone claims 16384 x 8192 pixels is refused without taking their memory, as
the first load and after large ones; loads of 128-Mpixel pictures, the header and a picture of another size,
repeated, reuse what the earlier rounds took: a third round grows the memory no further."""

import struct
import zlib

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
from test_long_load import LOAD_TIMEOUT, chunk, press_load_image  # noqa: E402

MIB = 1 << 20
# Room for what a refusal may take besides the picture: libpng's structures, a row or two.
SMALL = 16 * MIB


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
        rounds = []
        for _ in range(3):
            sizes = [load(page, big), load(page, header), load(page, other)]
            web.check(sizes[1] == sizes[0], f"the header after a large load took {(sizes[1] - sizes[0]) / MIB:.0f} MiB")
            rounds.append(sizes[-1])
        web.log("memory after each round: " + ", ".join(f"{size / MIB:.0f} MiB" for size in rounds))
        web.check(rounds[2] == rounds[1], f"a third round grew the memory from {rounds[1] / MIB:.0f} to "
                  f"{rounds[2] / MIB:.0f} MiB")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
