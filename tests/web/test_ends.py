#!/usr/bin/python3
"""The ways the program ends in the page, each showing the page that says so: Cancel in the open-file dialog
(and Escape there), the window's close box, and Yes to the quit question that both mouse buttons held bring up
(No goes on); the end page starts Clipmill again."""

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import typical_run  # noqa: E402

LEFT, RIGHT = 1, 2


def start_with_picture(page, picture):
    page.driver.get(page.server.origin + "/")
    page.choose_file(picture)
    web.wait_for(lambda: page.clipboard() == typical_run.expected_palette_line(), "the palette line")


def both_buttons(page):
    """Takes the pointer with "Enter Clipmill", then holds both mouse buttons until the quit question shows."""
    page.click(page.control(1))
    web.wait_for(page.locked, "the pointer captured")
    page.mouse("mousePressed", button="left", buttons=LEFT, clickCount=1)
    page.mouse("mousePressed", button="right", buttons=LEFT | RIGHT, clickCount=1)
    page.wait_box(layout.QUESTION_TITLE)
    page.mouse("mouseReleased", button="right", buttons=LEFT, clickCount=1)
    page.mouse("mouseReleased", button="left", buttons=0, clickCount=1)
    web.check(page.box_text() == "Voulez-vous quitter le programme ?", f"the question {page.box_text()!r}")
    web.check(not page.locked(), "the pointer is free while the question is up")


def test(server, work):
    picture = work / "twelve.bmp"
    web.write_bmp(picture, typical_run.PICTURE_WIDTH, typical_run.PICTURE_HEIGHT, typical_run.colour_at)
    page = web.Page(server)
    try:
        page.wait_box(layout.DIALOG_TITLE)
        page.answer_box("Cancel")
        page.wait_ended("Cancel")
        page.click(page.driver.find_element(web.By.ID, "again"))
        page.wait_box(layout.DIALOG_TITLE)
        page.tap("Escape", 0.05)
        page.wait_ended("Escape in the dialog")

        start_with_picture(page, picture)
        page.click(page.driver.find_element(web.By.ID, "close"))
        page.wait_ended("the close box")

        start_with_picture(page, picture)
        both_buttons(page)
        page.tap("n", 0.05)
        web.wait_for(lambda: page.box() is None, "No to close the question")
        web.check(page.alive() and not page.locked(), "the page after No, the pointer free")
        both_buttons(page)
        page.tap("y", 0.05)
        page.wait_ended("Yes to the quit question")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
