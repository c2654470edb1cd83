"""The sample sheet's first figure, for the fit key's tests in the window and in the page: its rectangle, found
from the sheet's pixels (read with ImageMagick), and the sprite text that saving it gives, written here from the
census's rule (symbols in the order the colours first appear, row by row; the 36th colour writes "0")."""

import os
import subprocess

SAMPLE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "sample.png"))
WIDTH, HEIGHT = 384, 256
CELL = 32  # the selection after a load, 32 x 32 at the origin, frames the first cell
SYMBOLS = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def pixels():
    rgb = subprocess.run(["convert", SAMPLE, "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    assert len(rgb) == WIDTH * HEIGHT * 3, "the sample is 384 x 256"
    return lambda x, y: rgb[3 * (y * WIDTH + x):3 * (y * WIDTH + x) + 3]


def first_figure():
    """(x, y, w, h) of the first cell's pixels that differ from the sheet's green, the colour of its corner."""
    pixel = pixels()
    green = pixel(0, 0)
    figure = [(x, y) for y in range(CELL) for x in range(CELL) if pixel(x, y) != green]
    xs = [x for x, _ in figure]
    ys = [y for _, y in figure]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def sprite_text(x, y, w, h):
    """The sprite export of that one rectangle, saved first, after the sample was loaded."""
    pixel = pixels()
    symbols = {}
    for row in range(HEIGHT):
        for column in range(WIDTH):
            colour = pixel(column, row)
            if colour not in symbols:
                symbols[colour] = SYMBOLS[len(symbols)] if len(symbols) < len(SYMBOLS) else "0"
    body = "".join(symbols[pixel(c, r)] for r in range(y, y + h) for c in range(x, x + w))
    return f'"000,{SYMBOLS[w - 1]}{SYMBOLS[h - 1]},1{body}\r\nAsm(prgmSPRITE\r\n\r\n'
