#!/usr/bin/python3
"""Files the program refuses, in the page as on the desktop: a folder dropped on the dialog is no file and the
dialog stays; a broken file is refused and the page goes on; a file over the 1 GiB limit is refused from its size,
unread and uncopied, each saying why in the status bar; a picture of 37 colours shows the "Information" box with
the offer to reduce it, puts nothing on the clipboard and ends the program once the offer is declined. As on the desktop, a file read but not decoded empties the screen, and one refused unread leaves it
as it was."""

import os

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import test_load  # noqa: E402
import typical_run  # noqa: E402

GIB = 1 << 30


def screen_empty(page):
    """A frame has been drawn (the canvas is opaque) and it shows no picture: black where one would be."""
    return page.js('const d = document.getElementById("screen").getContext("2d").getImageData(0, 0, 160, 100).data;'
                   'for (let i = 0; i < d.length; i += 4) {'
                   '  if (d[i] !== 0 || d[i + 1] !== 0 || d[i + 2] !== 0 || d[i + 3] !== 255) return false; }'
                   'return true;')


def still_answers(page):
    """The program goes on: "Enter Clipmill" takes the pointer and F1 gives it back."""
    page.click(page.control(1))
    web.wait_for(lambda: "F1 to Quit Clipmill" in page.push_buttons(), "Enter Clipmill to act")
    page.tap("F1")
    web.wait_for(lambda: "Enter Clipmill" in page.push_buttons(), "F1 to act")


def screen_drawn(page):
    return page.js('const screen = document.getElementById("screen").getContext("2d");'
                   'return screen.getImageData(0, 0, 1, 1).data[3] === 255;')


def refused(page, picture, what, shown, reason):
    """`shown`: what the screen shows afterwards, "nothing" when the file was read but not decoded, "sample" when
    it was refused unread and the start-up sample stays."""
    page.driver.get(page.server.origin + "/")
    # The clipboard outlives the page, as it outlives the desktop program.
    before = page.clipboard()
    page.choose_file(picture)
    web.wait_for(lambda: page.box() is None, f"the dialog to close on the {what}")
    expected = screen_empty if shown == "nothing" else lambda p: screen_drawn(p) and not screen_empty(p)
    web.wait_for(lambda: expected(page), f"a frame showing {shown} after the {what}")
    web.check(page.clipboard() == before, f"the {what} put {page.clipboard()!r} on the clipboard")
    web.check(page.status() == "Image refusée : " + reason, f"the status after the {what}: {page.status()!r}")
    still_answers(page)
    web.check(expected(page) and page.alive(), f"the page after the {what}")


def loads(page, picture):
    """The counter-check: a picture that decodes shows on the screen."""
    page.choose_file(picture)
    web.wait_for(lambda: page.clipboard().startswith("{0,"), "the palette line of a good picture")
    web.check(not screen_empty(page), "the picture on the screen")


def test(server, work):
    broken = work / "broken.png"
    good = web.picture_files.png_rgb(8, 8, typical_run.colour_at)
    broken.write_bytes(good[:len(good) // 2] + b"\xff" * 64)
    (work / "good.png").write_bytes(good)
    huge = work / "huge.bmp"
    with open(huge, "wb") as file:
        file.write(web.picture_files.bmp_rgb(4, 4, typical_run.colour_at))
    os.truncate(huge, GIB + 1)  # sparse: no disk is written
    colours = work / "thirty seven.png"
    last = (9, 9)
    web.write_png(colours, 10, 10, lambda x, y: test_load.distinct_colour(36) if (x, y) == last
                  else test_load.distinct_colour((y * 10 + x) % 36))

    folder = work / "a folder"
    folder.mkdir()

    page = web.Page(server)
    try:
        # What cannot be read at all (a folder dropped on the dialog) is not a file: the dialog says so and stays.
        page.drop_file(folder)
        web.wait_for(lambda: page.js('return document.querySelector(".overlay .error").textContent;')
                     == "\u201Ca folder\u201D could not be read.", "the dialog's word on the folder")
        web.check(page.box() == layout.DIALOG_TITLE, "the dialog still open")
        loads(page, work / "good.png")
        refused(page, broken, "broken file", "nothing", "contenu incohérent")
        refused(page, huge, "file over 1 GiB", "sample", "fichier trop gros")

        page.driver.get(server.origin + "/")
        before = page.clipboard()
        page.choose_file(colours)
        page.wait_box(layout.COLOURS_TITLE)
        web.check(page.box_text() == test_load.INFORMATION_TEXT + "\n" + test_load.QUESTION,
                  f"the box's text {page.box_text()!r}")
        web.check(page.clipboard() == before, "nothing put on the clipboard")
        page.tap("Escape", 0.05)
        page.wait_ended("too many colours")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
