"""The selection driven by real key presses and wheel clicks on a loaded white picture: the black frame follows
it on the screen, the status bar and size label read the texts assistive tools see, W saves once per press on
QWERTY and AZERTY, and both mouse buttons ask the quit question, whose Yes ends the program with exit code 0."""

import os
import subprocess
import time

import clipmill_e2e as e2e

SCREEN_ORIGIN = 5  # the 2D screen's top-left corner in the window
PICTURE_SIDE = 300  # the white fixture, drawn one to one at the screen's origin
ENTER_BUTTON = (1145 + 50, 5 + 12)  # the middle of button 1
# Long enough for at least one frame's poll, shorter than the 250 ms and 400 ms pauses that follow the action.
SHORT_HOLD = 0.1
STEP_STATUS = " 0 Déplacement avec les fléches par STEP de 32 32"


def picture_region(window):
    """Rows of (r, g, b) over the part of the screen that shows the picture."""
    png = e2e.screenshot(window)
    raw = subprocess.run(["convert", "png:-", "-crop", f"{PICTURE_SIDE}x{PICTURE_SIDE}+{SCREEN_ORIGIN}+{SCREEN_ORIGIN}",
                          "+repage", "-depth", "8", "rgb:-"], input=png, capture_output=True, check=True).stdout
    e2e.check(len(raw) == PICTURE_SIDE * PICTURE_SIDE * 3, f"screenshot crop of {len(raw)} bytes")
    return [[tuple(raw[(y * PICTURE_SIDE + x) * 3:(y * PICTURE_SIDE + x) * 3 + 3]) for x in range(PICTURE_SIDE)]
            for y in range(PICTURE_SIDE)]


def frame_box(window):
    """(x, y, width, height) of the black pixels over the white picture, or None when there are none; only a
    one-pixel frame is accepted, so a scaled or half-drawn marker does not pass for the selection."""
    rows = picture_region(window)
    black = [(x, y) for y, row in enumerate(rows) for x, rgb in enumerate(row) if rgb == (0, 0, 0)]
    if not black:
        return None
    left = min(x for x, _ in black)
    top = min(y for _, y in black)
    right = max(x for x, _ in black)
    bottom = max(y for _, y in black)
    ring = {(x, y) for x in range(left, right + 1) for y in (top, bottom)}
    ring |= {(x, y) for y in range(top, bottom + 1) for x in (left, right)}
    if set(black) != ring:
        return None
    return left, top, right - left + 1, bottom - top + 1


def wait_frame(window, expected, what):
    """Waits until the frame's box satisfies `expected` (a predicate on the box); returns the box."""
    def seen():
        box = frame_box(window)
        return box if box is not None and expected(box) else None

    return e2e.wait_for(seen, f"{what} (frame now {frame_box(window)})")


def tap(window, *keys):
    """Keys pressed together: down in order, a short hold, up in reverse order."""
    e2e.focus(window)
    for key in keys:
        e2e.key_down(key)
    time.sleep(SHORT_HOLD)
    for key in reversed(keys):
        e2e.key_up(key)


def size_label(pid):
    texts = [text for text in e2e.labels(pid) if text.startswith("Sprite Taille ")]
    return texts[0] if len(texts) == 1 else None


def wait_status(pid, text):
    e2e.wait_for(lambda: e2e.status_text(pid) == text, f"status {text!r} (now {e2e.status_text(pid)!r})")


def capture_mouse(window, pid):
    e2e.click(window, *ENTER_BUTTON)
    e2e.wait_for(lambda: e2e.push_buttons(pid).get("F1 to Quit Clipmill") is not None, "button 1 to read F1 to Quit")
    # The capture takes hold at the next frame's poll; the pointer is then kept inside the screen.
    e2e.run("xdotool", "mousemove", "--window", str(window), "200", "200")


def wheel(window, button):
    e2e.run("xdotool", "click", str(button))


def quit_question(window):
    e2e.run("xdotool", "mousedown", "1", "mousedown", "3")
    try:
        return e2e.wait_window("^Info !$")
    finally:
        e2e.run("xdotool", "mouseup", "3", "mouseup", "1")


def test():
    picture = e2e.make_picture(os.path.join(os.environ["CLIPMILL_E2E_WORK"], "white.png"), colours=("white",),
                               size=PICTURE_SIDE)
    program = e2e.Program()
    pid = program.process.pid
    try:
        dialog = e2e.wait_window(f"^{e2e.DIALOG_TITLE}$")
        e2e.type_text(dialog, picture)
        e2e.press(dialog, "Return")
        window = e2e.wait_window("^TI-83 CE Premium")
        e2e.focus(window)

        # After the load: 32 x 32 at the origin.
        wait_frame(window, lambda box: box == (0, 0, 32, 32), "the frame at (0, 0), 32 x 32")

        # Pixel moves: a held arrow moves one pixel per frame.
        tap(window, "Right")
        tap(window, "Down")
        x, y, _, _ = wait_frame(window, lambda box: box[0] > 0 and box[1] > 0 and box[2:] == (32, 32),
                                "the frame moved right and down")
        e2e.wait_for(lambda: size_label(pid) == "Sprite Taille 32x32", f"label 21 (now {size_label(pid)!r})")
        e2e.log(f"pixel moves: frame at ({x}, {y})")

        # Left Shift switches to step moves; Right then moves by the selection's width.
        tap(window, "Shift_L")
        wait_status(pid, STEP_STATUS)
        tap(window, "Right")
        box = wait_frame(window, lambda b: b[0] > x and b[1] == y, "the frame stepped right")
        e2e.check((box[0] - x) % 32 == 0, f"a step move of {box[0] - x} pixels from {x}")
        x = box[0]
        e2e.log(f"step move: frame at ({x}, {y})")

        # X held with Up taps: the height shrinks, the marker is rebuilt at the new size, the mode ends at 0.
        e2e.focus(window)
        e2e.key_down("x")
        try:
            time.sleep(SHORT_HOLD)
            e2e.key_down("Up")
            time.sleep(SHORT_HOLD)
            e2e.key_up("Up")
            time.sleep(SHORT_HOLD)
        finally:
            e2e.key_up("x")
        box = wait_frame(window, lambda b: b[:3] == (x, y, 32) and b[3] < 32, "the frame shorter")
        height = box[3]
        e2e.log(f"resize: frame {box}")
        e2e.wait_for(lambda: size_label(pid) == f"Sprite Taille 32x{height}", f"label 21 (now {size_label(pid)!r})")
        wait_status(pid, f"Réglage avec les fléches de la taille du SPRITE en X:32 en Y:{height}")
        tap(window, "Left")  # back in pixel moves, not step moves
        box = wait_frame(window, lambda b: b[0] < x and b[1:] == (y, 32, height), "the frame one pixel left")
        e2e.check(x - box[0] < 32, f"a pixel move expected, moved {x - box[0]}")
        x = box[0]

        # F1 frees the mouse and enables the exports.
        tap(window, "F1")
        e2e.wait_for(lambda: e2e.push_buttons(pid).get("Export => SPRITE") is True, "the export buttons enabled")

        # The wheel, with the mouse captured: one notch per click changes the width, the right button the height.
        capture_mouse(window, pid)
        wheel(window, 4)
        wait_frame(window, lambda b: b == (x, y, 33, height), "the frame one pixel wider")
        wheel(window, 5)
        wait_frame(window, lambda b: b == (x, y, 32, height), "the frame back to 32 wide")
        wheel(window, 5)
        wait_frame(window, lambda b: b == (x, y, 31, height), "the frame 31 wide")
        e2e.run("xdotool", "mousedown", "3")
        try:
            # While the right button is held the picture is drawn over the marker.
            e2e.wait_for(lambda: frame_box(window) is None and all(
                rgb == (255, 255, 255) for row in picture_region(window) for rgb in row), "no marker while right held")
            wheel(window, 4)
        finally:
            e2e.run("xdotool", "mouseup", "3")
        wait_frame(window, lambda b: b == (x, y, 31, height + 1), "the frame one pixel taller")
        # The wheel does not refresh the label.
        e2e.check(size_label(pid) == f"Sprite Taille 32x{height}", f"label 21 after the wheel: {size_label(pid)!r}")

        # W saves once per press, whatever the layout: the physical keys count.
        e2e.focus(window)
        e2e.key_down("w")
        time.sleep(1.0)  # many frames
        e2e.key_up("w")
        wait_status(pid, "Sauvegarde du sprite numéro 0")
        time.sleep(0.5)
        e2e.check(e2e.status_text(pid) == "Sauvegarde du sprite numéro 0", "a held W saved more than once")
        e2e.run("setxkbmap", "fr")
        tap(window, "z")  # the key labelled Z on AZERTY is the physical W
        wait_status(pid, "Sauvegarde du sprite numéro 1")
        tap(window, "w")  # and W is the physical Z
        wait_status(pid, "Sauvegarde du sprite numéro 2")
        e2e.run("setxkbmap", "us")

        # Both buttons with the mouse captured: the question; No goes on with the mouse released.
        capture_mouse(window, pid)
        box = quit_question(window)
        e2e.press(box, "n")
        e2e.wait_for(lambda: not e2e.find_windows("^Info !$"), "the question to close")
        e2e.check(program.running(), "No ended the program")
        e2e.check(e2e.push_buttons(pid).get("F1 to Quit Clipmill") is not None, "button 1 text after No")

        capture_mouse(window, pid)
        box = quit_question(window)
        e2e.press(box, "y")
        code = program.wait_exit()
        e2e.check(code == 0, f"exit code {code}; stderr: {program.stderr()}")
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test)
