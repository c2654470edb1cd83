#!/usr/bin/python3
"""When the browser refuses the page the clipboard, no text is lost: each one shows in a read-only box whose Copy
button puts it on the clipboard byte for byte, CR LF included."""

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import typical_run  # noqa: E402

from selenium.webdriver.common.by import By


def box_shows(page, text):
    return page.js('return !document.getElementById("copy").hidden'
                   ' && document.getElementById("copy-text").value === arguments[0];', text.replace("\r\n", "\n"))


def test(server, work):
    picture = work / "twelve.bmp"
    web.write_bmp(picture, typical_run.PICTURE_WIDTH, typical_run.PICTURE_HEIGHT, typical_run.colour_at)
    page = web.Page(server, clipboard_refuses=True)
    try:
        before = page.clipboard()
        page.choose_file(picture)
        palette_line = typical_run.expected_palette_line()
        web.wait_for(lambda: box_shows(page, palette_line), "the palette line in the box")
        web.check(page.clipboard() == before, "the refused write left the clipboard as it was")

        page.tap("F1")
        web.wait_for(lambda: page.push_buttons().get("Export => PALETTE") is True, "the export buttons enabled")
        page.click(page.button_named("Export => PALETTE"))
        palette_export = palette_line + "\r\nAsm(prgmPALETTE\r\n"
        web.wait_for(lambda: box_shows(page, palette_export), "the palette export in the box")
        page.click(page.driver.find_element(By.ID, "copy-button"))
        web.wait_for(lambda: page.clipboard() == palette_export,
                     f"the Copy button's text on the clipboard (have {page.clipboard()!r})")
        web.wait_for(lambda: page.js('return document.getElementById("copy").hidden;'), "the box closed once copied")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
