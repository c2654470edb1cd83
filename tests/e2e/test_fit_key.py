"""The fit key as a person uses it: the sample sheet is loaded, the frame sits over its first figure as after every
load (32 x 32 at the origin), S fits it, W saves it, and after F1 "Export => SPRITE" puts on the clipboard the text
of the figure's own rectangle, found from the sheet's pixels (sample_figure.py); clipmill-export writes the same
text for that rectangle."""

import os
import subprocess

import clipmill_e2e as e2e
import sample_figure

SAMPLE = sample_figure.SAMPLE
CELL = sample_figure.CELL
SPRITE_BUTTON = e2e.BUTTON_CENTRES["ExportSpriteButton"]


def test():
    x, y, w, h = sample_figure.first_figure()
    e2e.check((w, h) != (CELL, CELL), f"the figure {w}x{h} is smaller than its cell")
    expected = sample_figure.sprite_text(x, y, w, h)
    exported = subprocess.run([os.environ["CLIPMILL_EXPORT"], SAMPLE, "--rect", f"{x},{y},{w},{h}", "--sprites"],
                              check=True, capture_output=True).stdout.decode("ascii")
    e2e.check(exported == expected, f"clipmill-export writes the rectangle as expected ({exported!r})")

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
