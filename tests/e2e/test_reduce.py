"""A picture of 37 calculator colours is offered the reduction; Yes reduces it: the status bar says so, the screen
shows the reduced picture (the one clipmill-export --reduce writes), and the palette line and a sprite export are
what the rule gives for that picture. A file that is no picture says why in the status bar."""

import os
import subprocess

import clipmill_e2e as e2e
from typical_run import tap_until

WIDTH, HEIGHT = 48, 40
SYMBOLS = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
QUESTION = "Réduire l'image à 36 couleurs de la calculatrice ?"
SPRITE_BUTTON = e2e.BUTTON_CENTRES["ExportSpriteButton"]
SCREEN_LEFT, SCREEN_TOP = e2e.SCREEN_ORIGIN
# The marker frames the selection at the origin; columns from here on show the picture alone.
CLEAR_COLUMN = 40


def colour_at(x, y):
    """37 palette entries, none of them black: the snap keeps all 37, so the reduction has to choose."""
    return e2e.palette_entry(6 * (1 + (x + 3 * y) % 37))


def read_rgb(path):
    """The (red, green, blue) rows of a picture file, read with ImageMagick."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [[tuple(raw[3 * (y * WIDTH + x):3 * (y * WIDTH + x) + 3]) for x in range(WIDTH)] for y in range(HEIGHT)]


def expected_texts(rows):
    """The palette line and the sprite export of the rectangle 0,0,32,32, by the rule: colours numbered in the
    order they first appear, each matched to its nearest palette entry; the 36th has no symbol and writes 0."""
    order = []
    for row in rows:
        for rgb in row:
            if rgb not in order:
                order.append(rgb)
    indices = [e2e.nearest_palette_index(rgb) for rgb in order[:42]] + [0] * (42 - min(len(order), 42))
    line = "{0," + ",".join(str(i) for i in indices)

    def symbol(rgb):
        place = order.index(rgb)
        return SYMBOLS[place] if place < len(SYMBOLS) else "0"

    pixels = "".join(symbol(rows[y][x]) for y in range(32) for x in range(32))
    return line, '"000,WW,1' + pixels + "\r\nAsm(prgmSPRITE\r\n\r\n", len(order)


def reduce_with_yes(work):
    picture = os.path.join(work, "thirty seven entries.png")
    e2e.write_png(picture, WIDTH, HEIGHT, colour_at)
    reduced = os.path.join(work, "reduced.png")
    e2e.run(os.environ["CLIPMILL_EXPORT"], picture, "--reduce", "--write-picture", reduced)
    rows = read_rgb(reduced)
    palette = {e2e.palette_entry(i) for i in range(256)}
    e2e.check(all(rgb in palette for row in rows for rgb in row), "the reduced picture holds palette colours only")
    line, sprite, count = expected_texts(rows)
    e2e.check(count == 36, f"37 entries reduced to 36, not {count}")

    program = e2e.Program()
    pid = program.process.pid
    try:
        e2e.choose_in_dialog(picture)
        box = e2e.wait_window("^Information$")
        texts = e2e.labels(pid)
        e2e.check(any(text.endswith("Merci de relancer le Programme\n" + QUESTION) for text in texts),
                  f"the question follows the text on a line of its own; labels are {texts!r}")
        e2e.press(box, "Return")  # Yes is the default button
        e2e.wait_for(lambda: e2e.clipboard_text() == line,
                     f"the palette line of the reduced picture (have {e2e.clipboard_text()!r}, want {line!r})")
        window = e2e.wait_window("^TI-83 CE Premium")
        status = e2e.wait_for(lambda: e2e.status_bar_reader(pid), "the status bar on the accessibility bus")
        e2e.wait_for(lambda: status() == "Image réduite de 37 à 36 couleurs, palette copiée",
                     f"the status bar to say so ({status()!r})")

        def shows_reduced():
            shown = e2e.window_pixels(window)
            return all(shown(SCREEN_LEFT + x, SCREEN_TOP + y) == rows[y][x]
                       for y in range(HEIGHT) for x in range(CLEAR_COLUMN, WIDTH))

        e2e.wait_for(shows_reduced, "the screen to show the picture clipmill-export --reduce wrote")

        e2e.focus(window)
        tap_until("w", lambda: status() == "Sauvegarde du sprite numéro 0", "save 0")
        tap_until("F1", lambda: e2e.push_buttons(pid).get("Export => SPRITE") is True, "the export buttons")
        e2e.click(window, *SPRITE_BUTTON)
        e2e.wait_for(lambda: e2e.clipboard_text().startswith('"000,'), "the sprite export on the clipboard")
        e2e.check(e2e.clipboard_text() == sprite,
                  f"the sprite export of the reduced picture: have {e2e.clipboard_text()!r}, want {sprite!r}")
        program.end_with_escape(window)
    finally:
        program.kill()


def refused_file(work):
    notes = os.path.join(work, "notes.png")
    with open(notes, "w") as file:
        file.write("These are notes, not a picture.\n")
    program = e2e.Program()
    try:
        e2e.choose_in_dialog(notes)
        window = e2e.wait_window("^TI-83 CE Premium")
        status = e2e.wait_for(lambda: e2e.status_bar_reader(program.process.pid), "the status bar")
        e2e.wait_for(lambda: status() == "Image refusée : format inconnu", f"the refusal's reason ({status()!r})")
        program.end_with_escape(window)
    finally:
        program.kill()


def test():
    work = os.environ["CLIPMILL_E2E_WORK"]
    reduce_with_yes(work)
    refused_file(work)


if __name__ == "__main__":
    e2e.main(test)
