#!/usr/bin/python3
"""The page as the window: the open-file dialog comes first, and takes a picture dropped on it; the canvas and the
controls sit where the program places them, with the window title as the page title; Tab walks the enabled
buttons in the desktop's order, the hidden "Load Image" included, and Space presses it; the keys the browser would
act on are the program's; keys act by their physical place (on a Dvorak layout the key that types "x" is not the
X key); a held arrow moves the selection one pixel per frame."""

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import typical_run  # noqa: E402

WIDE = 400  # a picture wide enough for a second of pixel moves at any display rate up to 300 Hz
HIGH = 60
HOLD_FRAMES = 60


def rect_of(page, element_id):
    return tuple(page.js('const e = document.getElementById(arguments[0]);'
                         'return [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight];', element_id))


def marker_x(page, y, limit):
    """The column of the marker's left line, its top line being on row y, or None."""
    pixels = page.screen_pixels(limit + 5, y + 5)
    black = (0, 0, 0)
    for x in range(limit):
        if (pixels[y + 3][x] == black and pixels[y + 3][x + 1] != black and pixels[y][x + 3] == black
                and pixels[y + 1][x + 3] != black):
            return x
    return None


def layout_and_title(page):
    page.wait_box(layout.DIALOG_TITLE)
    web.check(page.js('return document.getElementById("title").textContent;') == layout.MAIN_TITLE,
              "the window title over the client area")
    # The page title is the window title, with its blanks run together as a browser shows any title.
    web.check(page.title() == " ".join(layout.MAIN_TITLE.split()), f"the page title {page.title()!r}")
    web.check(rect_of(page, "client")[2:] == layout.WINDOW_SIZE, "the client area's size")
    web.check(rect_of(page, "screen") == layout.SCREEN_RECT, f"the canvas at {rect_of(page, 'screen')}")
    numbers = {"EnterButton": 1, "AnimationButton": 2, "LoadImageButton": 3, "ExportPaletteButton": 9,
               "ExportSpriteButton": 10, "PreviewButtonSmall": 11, "PreviewButtonLarge": 12}
    for name, rect in layout.BUTTON_RECTS.items():
        placed = rect_of(page, f"control-{numbers[name]}")
        web.check(placed == rect, f"{name} at {placed}, not {rect}")
    web.check(page.push_buttons() == {"Enter Clipmill": True, "Animation": False, "Load Image": True,
                                      "Export => PALETTE": False, "Export => SPRITE": False},
              f"the push buttons {page.push_buttons()}")
    web.check(page.status() == "Bienvenue...", f"the status {page.status()!r}")
    texts_fitted(page)


def texts_fitted(page):
    """Each text too wide for its button has the largest size, in half-pixel steps, at which it fits; the others
    keep the full size."""
    sizes = page.js("""
        const fits = (e) => e.scrollWidth <= e.clientWidth;
        return [...document.querySelectorAll("#client button")].filter((b) => b.textContent).map((b) => {
          const size = parseFloat(getComputedStyle(b).fontSize);
          const fitted = fits(b);
          b.style.fontSize = (size + 0.5) + "px";
          const larger = fits(b);
          b.style.fontSize = size + "px";
          return [b.textContent, size, fitted, larger];
        });""")
    by_text = {text: size for text, size, _, _ in sizes}
    web.check(by_text.get("Enter Clipmill") == 12 and by_text.get("Export => PALETTE", 12) < 12,
              f"a short text keeps the full size and a long one is smaller: {sizes}")
    for text, size, fitted, larger in sizes:
        web.check(fitted and (size == 12 or not larger), f"{text!r} at {size} px: fits {fitted}, "
                  f"half a pixel larger fits {larger}")


def focus_order(page, work):
    """Tab from "Enter Clipmill" reaches the hidden button next; Space on it opens the dialog once."""
    web.check(page.focused() == "control-1", f"the first button has the keyboard ({page.focused()!r})")
    seen = []
    for _ in range(4):
        page.tap("Tab", 0.05)
        seen.append(page.focused())
    web.check(seen == ["control-3", "control-11", "control-12", "control-1"], f"Tab walked {seen}")
    page.key_down("Shift_L")
    page.tap("Tab", 0.05, web.SHIFT)
    page.key_up("Shift_L")
    web.check(page.focused() == "control-12", f"Shift+Tab went to {page.focused()!r}")
    page.tap("Tab", 0.05)
    page.tap("Tab", 0.05)
    web.check(page.focused() == "control-3", "back on the hidden button")
    web.check(page.js('return window.scrollY === 0 && document.getElementById("client").scrollTop === 0;'),
              "focusing the hidden button scrolls nothing")
    before = page.clipboard()
    page.tap("space", 0.05)
    page.wait_box(layout.DIALOG_TITLE)
    picture = work / "twelve.bmp"
    web.write_bmp(picture, typical_run.PICTURE_WIDTH, typical_run.PICTURE_HEIGHT, typical_run.colour_at)
    page.choose_file(picture)
    web.wait_for(lambda: page.box() is None, "the dialog to close")
    # The later load's palette line lists the colours by their places in the tables the first load filled.
    web.wait_for(lambda: page.clipboard() not in (before, ""), "the second picture's palette line")
    web.check(page.box() is None, "Space pressed the button once")
    web.check(page.focused() == "control-3", f"the keyboard back on the hidden button ({page.focused()!r})")


def physical_keys(page):
    """On a Dvorak layout the physical B key types "x" and the physical X key types "q": only the latter resizes."""
    page.keys["dvorak_x"] = ("KeyB", "x", 88)
    page.keys["dvorak_q"] = ("KeyX", "q", 81)
    page.tap("dvorak_x", 0.3)
    web.check(not page.status().startswith("Réglage"), f"the key typing x resized: {page.status()!r}")
    page.key_down("dvorak_q")
    web.wait_for(lambda: page.status().startswith("Réglage avec les fléches"), "the resize status from physical X")
    page.key_up("dvorak_q")


def held_arrow(page):
    """Pixel moves: as many pixels as frames went by while the arrow was held."""
    web.wait_for(lambda: marker_x(page, 0, 40) == 0, "the marker at the origin")
    start = page.frames()
    web.wait_for(lambda: page.frames() >= start + 5, "the page's display refreshes")
    before = page.frames()
    page.key_down("Right")
    web.wait_for(lambda: page.frames() >= before + HOLD_FRAMES, f"{HOLD_FRAMES} refreshes with Right held")
    page.key_up("Right")
    held = page.frames() - before
    web.wait_for(lambda: marker_x(page, 0, WIDE - 40) is not None, "the marker after the hold")
    moved = marker_x(page, 0, WIDE - 40)
    # The key's press and release each fall between two frames, so one frame more or less may see it; on a busy
    # machine a frame may also miss a refresh. Never more than a pixel a frame.
    web.check(held - max(2, held // 10) <= moved <= held + 2, f"{moved} pixels moved in {held} frames")


def browser_keys(page):
    """F1, the arrows, Space and Tab are the program's: the browser's own handling of them is cancelled (help,
    scrolling, pressing a button, moving the focus out of the page); other keys are left to the browser."""
    page.js('window.testKeys = {}; window.addEventListener("keydown",'
            ' (event) => { window.testKeys[event.code] = event.defaultPrevented; });')
    page.click(page.driver.find_element(web.By.ID, "status"))  # nothing has the focus, so Space presses nothing
    page.keys["a"] = ("KeyA", "a", 65)
    for name in ("F1", "Up", "space", "a", "Tab"):
        page.tap(name, 0.05)
    seen = page.js("return window.testKeys;")
    web.check(seen == {"F1": True, "ArrowUp": True, "Space": True, "KeyA": False, "Tab": True},
              f"keys cancelled for the browser: {seen}")


def test(server, work):
    page = web.Page(server)
    try:
        layout_and_title(page)
        picture = work / "wide.png"
        web.write_png(picture, WIDE, HIGH, typical_run.colour_at)
        page.drop_file(picture)
        web.wait_for(lambda: page.clipboard().startswith("{0,"), "the palette line")
        held_arrow(page)
        physical_keys(page)
        focus_order(page, work)
        browser_keys(page)
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
