#!/usr/bin/python3
"""The fit key in the page, on an AZERTY keyboard (S is the same key on both layouts): the sample sheet chosen, S
fits the frame over its first figure, W saves it, and after F1 "Export => SPRITE" puts the figure's rectangle's text
on the clipboard, the window program's text (sample_figure.py)."""

import web_page as web  # noqa: I001  (puts tests/e2e on the path)
import sample_figure  # noqa: E402
from web_typical_run import tap_until  # noqa: E402


def run(server, work):
    x, y, w, h = sample_figure.first_figure()
    expected = sample_figure.sprite_text(x, y, w, h)
    page = web.Page(server, "fr")
    try:
        page.choose_file(sample_figure.SAMPLE)
        web.wait_for(lambda: page.clipboard().startswith("{0,"), "the palette line on the clipboard")
        fitted = f"Ajustement du SPRITE en X:{x} Y:{y} taille {w}x{h}"
        tap_until(page, "s", lambda: page.status() == fitted, f"S to fit the frame (status {page.status()!r})")
        tap_until(page, "w", lambda: page.status() == "Sauvegarde du sprite numéro 0", "W to save the fitted frame")
        tap_until(page, "F1", lambda: page.push_buttons().get("Export => SPRITE") is True, "the export buttons enabled")
        page.click(page.button_named("Export => SPRITE"))
        web.wait_for(lambda: page.clipboard() == expected,
                     f"the fitted rectangle's text (have {page.clipboard()!r}, want {expected!r})")
        web.check(page.control(21).text == f"Sprite Taille {w}x{h}", "the preview refreshed at the fitted size")
        page.tap("Escape")
        page.wait_ended("Escape")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(run)
