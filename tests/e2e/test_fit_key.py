"""The fit key as a person uses it: the sample sheet is loaded, the frame sits over its first figure as after every
load (32 x 32 at the origin), S fits it, W saves it, and after F1 "Export => SPRITE" puts on the clipboard the text
of the figure's own rectangle, which this test finds from the sheet's pixels with ImageMagick, and whose text
clipmill-export writes for the same rectangle."""

import os
import subprocess

import clipmill_e2e as e2e

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "sample.png")
CELL = 32
SPRITE_BUTTON = e2e.BUTTON_CENTRES["ExportSpriteButton"]


def first_figure():
    """The rectangle of the first cell's pixels that differ from the green of the sheet's corner."""
    rgb = subprocess.run(["convert", SAMPLE, "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    width = 384
    pixel = lambda x, y: rgb[3 * (y * width + x):3 * (y * width + x) + 3]
    green = pixel(0, 0)
    figure = [(x, y) for y in range(CELL) for x in range(CELL) if pixel(x, y) != green]
    xs = [x for x, _ in figure]
    ys = [y for _, y in figure]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def test():
    x, y, w, h = first_figure()
    e2e.check((w, h) != (CELL, CELL), f"the figure {w}x{h} is smaller than its cell")
    expected = subprocess.run([os.environ["CLIPMILL_EXPORT"], SAMPLE, "--rect", f"{x},{y},{w},{h}", "--sprites"],
                              check=True, capture_output=True).stdout.decode("ascii")

    program = e2e.Program()
    pid = program.process.pid
    try:
        e2e.choose_in_dialog(SAMPLE)
        window = e2e.wait_window("^TI-83 CE Premium")
        fitted = f"Ajustement du SPRITE en X:{x} Y:{y} taille {w}x{h}"
        e2e.hold_until(window, "s", lambda: e2e.status_text(pid) == fitted,
                       f"S to fit the frame (status {e2e.status_text(pid)!r}, want {fitted!r})")
        e2e.hold_until(window, "w", lambda: e2e.status_text(pid) == "Sauvegarde du sprite numéro 0",
                       "W to save the fitted frame")
        e2e.hold_until(window, "F1", lambda: e2e.push_buttons(pid).get("Export => SPRITE") is True,
                       "F1 to enable the export buttons")
        e2e.click(window, *SPRITE_BUTTON)
        e2e.wait_for(lambda: e2e.clipboard_text() == expected,
                     f"the fitted rectangle's text (have {e2e.clipboard_text()!r}, want {expected!r})")
        labels = e2e.labels(pid)
        e2e.check(f"Sprite Taille {w}x{h}" in labels, f"the preview refreshed at the fitted size (labels {labels})")
        program.end_with_escape(window)
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test)
