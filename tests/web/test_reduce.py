#!/usr/bin/python3
"""The page offers the reduction of a picture of 37 calculator colours in its own box; Yes reduces it to the very
picture the desktop's clipmill-export --reduce writes: the status bar says so, the screen shows it, and the palette
line and a sprite export are what the rule gives for it. A refused file says why in the status bar."""

import os
from pathlib import Path

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import test_reduce  # noqa: E402

# The desktop build of the same code, which make test builds before the page.
DESKTOP_EXPORT = Path(__file__).resolve().parents[2] / "build" / "release" / "clipmill-export"


def test(server, work):
    picture = work / "thirty seven entries.png"
    web.write_png(picture, test_reduce.WIDTH, test_reduce.HEIGHT, test_reduce.colour_at)
    reduced = work / "reduced.png"
    web.check(os.access(DESKTOP_EXPORT, os.X_OK), f"{DESKTOP_EXPORT} is missing: build the release preset first")
    web.e2e.run(str(DESKTOP_EXPORT), str(picture), "--reduce", "--write-picture", str(reduced))
    rows = test_reduce.read_rgb(str(reduced))
    line, sprite, _ = test_reduce.expected_texts(rows)

    page = web.Page(server)
    try:
        page.choose_file(picture)
        page.wait_box(layout.COLOURS_TITLE)
        web.check(page.box_text().endswith("Merci de relancer le Programme\n" + test_reduce.QUESTION),
                  f"the question on a line of its own after the text: {page.box_text()!r}")
        page.answer_box("Yes")
        web.wait_for(lambda: page.clipboard() == line,
                     f"the palette line of the reduced picture (have {page.clipboard()!r}, want {line!r})")
        web.wait_for(lambda: page.status() == "Image réduite de 37 à 36 couleurs, palette copiée",
                     f"the status bar to say so ({page.status()!r})")
        def shows_reduced():
            shown = page.screen_pixels(test_reduce.WIDTH, test_reduce.HEIGHT)
            return all(shown[y][x] == rows[y][x] for y in range(test_reduce.HEIGHT)
                       for x in range(test_reduce.CLEAR_COLUMN, test_reduce.WIDTH))

        web.wait_for(shows_reduced, "the screen to show the picture the desktop reduced")

        page.tap("w")
        web.wait_for(lambda: page.status() == "Sauvegarde du sprite numéro 0", "save 0")
        page.tap("F1")
        web.wait_for(lambda: page.push_buttons().get("Export => SPRITE") is True, "the export buttons")
        page.click(page.button_named("Export => SPRITE"))
        web.wait_for(lambda: page.clipboard().startswith('"000,'), "the sprite export on the clipboard")
        web.check(page.clipboard() == sprite, f"the sprite export: have {page.clipboard()!r}, want {sprite!r}")

        # A file that is no picture: the status bar gives the reason.
        page.driver.get(server.origin + "/")
        notes = work / "notes.png"
        notes.write_text("These are notes, not a picture.\n")
        page.choose_file(notes)
        web.wait_for(lambda: page.status() == "Image refusée : format inconnu", f"the refusal ({page.status()!r})")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
