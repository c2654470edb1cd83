"""The desktop's typical run (tests/e2e/typical_run.py) in the page, on a given keyboard layout: the same picture,
the same keys by their physical place, the same expected texts byte for byte.

Choose the 12-colour picture through the file chooser; the palette line is on the clipboard; "Enter Clipmill" with
the mouse takes the pointer; pixel moves with a held arrow; step moves with Left Shift; resize with X held and the
arrows and with the wheel; three saves with the W key (which types "z" on AZERTY); F1 (or the browser taking the
pointer lock away, which acts as F1 on a keyboard without one); both exports with the mouse; Escape ends the
program.
"""

import os
import re
import time

import web_page as web  # noqa: I001  (puts tests/e2e on the path)
import typical_run  # noqa: E402

TAP = typical_run.TAP
TAP_ATTEMPTS = typical_run.TAP_ATTEMPTS
TAP_EFFECT_TIMEOUT = typical_run.TAP_EFFECT_TIMEOUT
RESIZE_STATUS = typical_run.RESIZE_STATUS
WIDTH = typical_run.WIDTH


def tap_until(page, key, condition, what):
    """Taps `key` until `condition` holds; one tap acts at most once, so a repeat cannot overshoot."""
    for _ in range(TAP_ATTEMPTS):
        page.tap(key, TAP)
        try:
            return web.wait_for(condition, what, TAP_EFFECT_TIMEOUT)
        except web.Failure:
            continue
    raise web.Failure(f"{what}: {TAP_ATTEMPTS} taps of {key} had no effect")


def hold_until(page, key, condition, what):
    page.key_down(key)
    try:
        return web.wait_for(condition, what)
    finally:
        page.key_up(key)


def is_black(rgb):
    return rgb == (0, 0, 0)


def marker_at(page, x, y):
    """The marker's one-pixel left and top lines lie on column x and row y over the picture."""
    pixels = page.screen_pixels(x + 5, y + 5)
    return (is_black(pixels[y + 3][x]) and not is_black(pixels[y + 3][x + 1])
            and is_black(pixels[y][x + 3]) and not is_black(pixels[y + 1][x + 3]))


def run(server, work, layout_name, screenshot=None, free_with="F1", page=None):
    """`free_with`: "F1", or a function of the page that takes the pointer lock away as the browser does.
    `page`: a page already showing the open-file dialog, else a new browser visits the server."""
    picture = work / "twelve colours.bmp"
    web.write_bmp(picture, typical_run.PICTURE_WIDTH, typical_run.PICTURE_HEIGHT, typical_run.colour_at)
    page = page or web.Page(server, layout_name)
    try:
        page.choose_file(picture)
        palette_line = typical_run.expected_palette_line()
        web.wait_for(lambda: page.clipboard() == palette_line,
                     f"the palette line on the clipboard (have {page.clipboard()!r})")
        status = page.status

        page.click(page.control(1))
        web.wait_for(lambda: "F1 to Quit Clipmill" in page.push_buttons(), "button 1 to read F1 to Quit")
        web.check(page.locked(), "the pointer is captured")

        page.key_down("Right")
        time.sleep(0.25)
        page.key_up("Right")
        tap_until(page, "Shift_L", lambda: status().startswith(" 0 Déplacement avec les fléches par STEP de 32 32"),
                  "the step-move status")
        tap_until(page, "Left", lambda: marker_at(page, 0, 0), "the marker back at the origin")
        tap_until(page, "Shift_L", lambda: status().startswith(" 1 Déplacement"), "back to pixel moves")

        page.key_down("x")
        web.wait_for(lambda: status().startswith("Réglage avec les fléches de la taille du SPRITE"), "the X status")
        hold_until(page, "Left", lambda: re.search(r"en X:1 en Y:", status()), "the width's lower limit")
        hold_until(page, "Down", lambda: status().endswith("en Y:35"), "the height's upper limit")
        page.key_up("x")
        web.check(status() == f"{RESIZE_STATUS}1 en Y:35", f"unexpected status {status()!r}")
        web.wait_for(lambda: page.control(21).text == "Sprite Taille 1x35", "label 21 to show the new size")

        def resize_width():
            match = re.fullmatch(rf"{RESIZE_STATUS}(\d+) en Y:35", status())
            return int(match.group(1)) if match else 0

        width, height = 1, 35
        while width < WIDTH:
            page.wheel_away()
            previous = width
            hold_until(page, "x", lambda: resize_width() > previous,
                       f"the X status after a wheel notch from width {previous}")
            width = resize_width()
            web.check(width == previous + 1, f"one wheel notch widened {previous} to {width}")
        step_status = f" 0 Déplacement avec les fléches par STEP de {width} {height}"
        tap_until(page, "Shift_L", lambda: status() == step_status,
                  f"the step-move status with the wheel's width {width}")

        rectangles = []
        for number, step in enumerate([None, "Right", "Down"]):
            x = width if number >= 1 else 0
            y = height if number == 2 else 0
            if step:
                tap_until(page, step, lambda: marker_at(page, x, y), f"the marker at ({x}, {y})")
            tap_until(page, "w", lambda: status() == f"Sauvegarde du sprite numéro {number}",
                      f"the status of save {number}")
            rectangles.append((x, y, width, height))
        if screenshot:
            page.screenshot(screenshot)

        if free_with == "F1":
            tap_until(page, "F1", lambda: page.push_buttons().get("Export => SPRITE") is True,
                      "the export buttons enabled")
            web.check(not page.locked(), "F1 frees the pointer")
        else:
            free_with(page)
            web.wait_for(lambda: page.push_buttons().get("Export => SPRITE") is True,
                         "the export buttons enabled by the lost pointer lock")
            web.check(page.push_buttons().get("Export => PALETTE") is True and "Enter Clipmill" in page.push_buttons(),
                      f"the buttons after the lost pointer lock: {page.push_buttons()}")
            # The program has let the mouse go: a click on the picture does not take it again.
            page.click(page.driver.find_element(web.By.ID, "screen"))
            web.check(not page.locked(), "the pointer stays free")
        page.click(page.button_named("Export => SPRITE"))
        sprite_text = typical_run.expected_sprite_text(rectangles)
        web.wait_for(lambda: page.clipboard() == sprite_text,
                     f"the sprite text on the clipboard (have {page.clipboard()!r}, want {sprite_text!r})")
        page.click(page.button_named("Export => PALETTE"))
        palette_export = palette_line + "\r\nAsm(prgmPALETTE\r\n"
        web.wait_for(lambda: page.clipboard() == palette_export, "the palette export on the clipboard")
        web.check(rectangles == [(0, 0, 12, 35), (12, 0, 12, 35), (12, 35, 12, 35)], f"rectangles {rectangles}")

        page.tap("Escape")
        page.wait_ended("Escape")
    finally:
        page.close()


def main(layout_name):
    web.run(lambda server, work: run(server, work, layout_name, os.environ.get("CLIPMILL_WEB_SCREENSHOT")))
