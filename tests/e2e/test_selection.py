"""The selection driven by real key presses and wheel clicks on a loaded white picture: the black frame follows
it on the screen, the status bar and size label read the texts assistive tools see, W saves once per press on
QWERTY and AZERTY, and both mouse buttons ask the quit question, whose Yes ends the program with exit code 0."""

import os
import subprocess
import time

import clipmill_e2e as e2e

SCREEN_LEFT, SCREEN_TOP = e2e.SCREEN_ORIGIN  # the 2D screen's top-left corner in the window
# The white fixture, drawn one to one at the screen's origin; wide enough for a few step moves too many.
PICTURE_WIDTH = 640
PICTURE_HEIGHT = 320
ENTER_BUTTON = e2e.BUTTON_CENTRES["EnterButton"]
# Long enough for at least one frame's poll, shorter than the 250 ms and 400 ms pauses that follow the action.
SHORT_HOLD = 0.1
STEP_STATUS = " 0 Déplacement avec les fléches par STEP de 32 32"
SETTLE = 1.0  # longer than any pause of the program
STEP_TOGGLE_ATTEMPTS = 10


def picture_region(window):
    """The part of the screen that shows the picture, one grey byte per pixel: 0 only for black, 255 only for
    white, since nothing else is drawn there."""
    png = e2e.screenshot(window)
    geometry = f"{PICTURE_WIDTH}x{PICTURE_HEIGHT}+{SCREEN_LEFT}+{SCREEN_TOP}"
    raw = subprocess.run(["convert", "png:-", "-crop", geometry, "+repage", "-colorspace", "gray", "-depth", "8",
                          "gray:-"], input=png, capture_output=True, check=True).stdout
    e2e.check(len(raw) == PICTURE_WIDTH * PICTURE_HEIGHT, f"screenshot crop of {len(raw)} bytes")
    return raw


def frame_box(window):
    """(x, y, width, height) of the black pixels over the white picture, or None when there are none; only a
    one-pixel frame is accepted, so a scaled or half-drawn marker does not pass for the selection."""
    raw = picture_region(window)
    black = set()
    at = raw.find(0)
    while at >= 0:
        black.add((at % PICTURE_WIDTH, at // PICTURE_WIDTH))
        at = raw.find(0, at + 1)
    if not black:
        return None
    left = min(x for x, _ in black)
    top = min(y for _, y in black)
    right = max(x for x, _ in black)
    bottom = max(y for _, y in black)
    ring = {(x, y) for x in range(left, right + 1) for y in (top, bottom)}
    ring |= {(x, y) for y in range(top, bottom + 1) for x in (left, right)}
    if black != ring:
        return None
    return left, top, right - left + 1, bottom - top + 1


def wait_frame(window, expected, what):
    """Waits until the frame's box satisfies `expected` (a predicate on the box); returns the box."""
    def seen():
        box = frame_box(window)
        return box if box is not None and expected(box) else None

    return e2e.wait_for(seen, f"{what} (frame now {frame_box(window)})")


def settled_frame(window, expected, what):
    """The frame's box once two screenshots in a row agree and satisfy `expected`: a held key may still have
    moved it after the first sighting."""
    previous = [None]

    def stable():
        box = frame_box(window)
        agreed = box is not None and box == previous[0] and expected(box)
        previous[0] = box
        return box if agreed else None

    return e2e.wait_for(stable, f"{what} (frame now {frame_box(window)})")


def enter_step_moves(window, pid):
    """Taps Left Shift until the status says the last toggle went into step moves. A tap that falls wholly
    inside one of the program's pauses is not seen, and one that outlasts the 400 ms pause toggles twice."""
    for _ in range(STEP_TOGGLE_ATTEMPTS):
        tap(window, "Shift_L")
        time.sleep(SETTLE)
        if e2e.status_text(pid) == STEP_STATUS:
            return
    raise e2e.Failure(f"no switch to step moves; status {e2e.status_text(pid)!r}")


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
    e2e.move_mouse(200, 200, window)


def wheel(window, button):
    e2e.click_here(button)


def quit_question(window):
    e2e.mouse_down(1, 3)
    try:
        return e2e.wait_window(f"^{e2e.QUESTION_TITLE}$")
    finally:
        e2e.mouse_up(3, 1)


def test():
    picture = e2e.make_picture(os.path.join(os.environ["CLIPMILL_E2E_WORK"], "white.png"), colours=("white", "white"),
                               size=PICTURE_HEIGHT)
    program = e2e.Program()
    pid = program.process.pid
    try:
        e2e.choose_in_dialog(picture)
        window = e2e.wait_window("^TI-83 CE Premium")
        e2e.focus(window)

        # After the load: 32 x 32 at the origin.
        wait_frame(window, lambda box: box == (0, 0, 32, 32), "the frame at (0, 0), 32 x 32")

        # Pixel moves: a held arrow moves one pixel per frame.
        e2e.hold_until(window, "Right", lambda: (frame_box(window) or (0,))[0] > 0, "the frame moved right")
        e2e.hold_until(window, "Down", lambda: (frame_box(window) or (0, 0))[1] > 0, "the frame moved down")
        x, y, _, _ = settled_frame(window, lambda box: box[0] > 0 and box[1] > 0 and box[2:] == (32, 32),
                                   "the frame moved right and down")
        e2e.wait_for(lambda: size_label(pid) == "Sprite Taille 32x32", f"label 21 (now {size_label(pid)!r})")
        e2e.log(f"pixel moves: frame at ({x}, {y})")

        # Left Shift switches to step moves; Right then moves by the selection's width.
        enter_step_moves(window, pid)
        e2e.hold_until(window, "Right", lambda: (frame_box(window) or (0,))[0] > x, "the frame stepped right")
        box = settled_frame(window, lambda b: b[0] > x and b[1:] == (y, 32, 32), "the frame stepped right")
        e2e.check((box[0] - x) % 32 == 0, f"a step move of {box[0] - x} pixels from {x}")
        x = box[0]
        e2e.log(f"step moves: frame at ({x}, {y})")

        # X held with Up: the height shrinks, the marker is rebuilt at each new size, the mode ends at 0.
        e2e.focus(window)
        e2e.key_down("x")
        try:
            e2e.hold_until(window, "Up", lambda: (frame_box(window) or (0, 0, 0, 32))[3] < 32, "the frame shorter")
        finally:
            e2e.key_up("x")

        def resized():
            status = e2e.status_text(pid)
            prefix = "Réglage avec les fléches de la taille du SPRITE en X:32 en Y:"
            if not status.startswith(prefix):
                return None
            shown = int(status[len(prefix):])
            label = size_label(pid)
            return shown if label == f"Sprite Taille 32x{shown}" and frame_box(window) == (x, y, 32, shown) else None

        height = e2e.wait_for(resized, f"status, label 21 and frame to agree on the height (frame {frame_box(window)}, "
                                       f"label {size_label(pid)!r}, status {e2e.status_text(pid)!r})")
        e2e.check(height < 32, f"height {height}")
        e2e.log(f"resize: frame {frame_box(window)}")
        # Back in pixel moves, not step moves: with Left Ctrl held each move is slow, far below a 32-pixel step.
        e2e.focus(window)
        e2e.key_down("Control_L")
        try:
            e2e.hold_until(window, "Left", lambda: (frame_box(window) or (x,))[0] < x, "the frame moved left")
        finally:
            e2e.key_up("Control_L")
        box = settled_frame(window, lambda b: b[0] < x and b[1:] == (y, 32, height), "the frame moved left")
        e2e.check(x - box[0] < 32, f"a pixel move expected, moved {x - box[0]}")
        x = box[0]

        # F1 frees the mouse and enables the exports.
        e2e.hold_until(window, "F1", lambda: e2e.push_buttons(pid).get("Export => SPRITE") is True,
                       "the export buttons enabled")

        # The wheel, with the mouse captured: one notch per click changes the width, the right button the height.
        capture_mouse(window, pid)
        wheel(window, 4)
        wait_frame(window, lambda b: b == (x, y, 33, height), "the frame one pixel wider")
        wheel(window, 5)
        wait_frame(window, lambda b: b == (x, y, 32, height), "the frame back to 32 wide")
        wheel(window, 5)
        wait_frame(window, lambda b: b == (x, y, 31, height), "the frame 31 wide")
        e2e.mouse_down(3)
        try:
            # While the right button is held the picture is drawn over the marker.
            e2e.wait_for(lambda: picture_region(window).count(255) == PICTURE_WIDTH * PICTURE_HEIGHT,
                         "no marker while the right button is held")
            wheel(window, 4)
            time.sleep(SETTLE)  # the notch must reach a poll while the right button is still down
        finally:
            e2e.mouse_up(3)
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
        e2e.set_keyboard_layout("fr")
        # The key labelled Z on AZERTY is the physical W, and W the physical Z.
        e2e.hold_until(window, "z", lambda: e2e.status_text(pid) == "Sauvegarde du sprite numéro 1", "a save by z")
        # A save needs a frame with neither key down between the two presses, as a person's hands give it; on a
        # busy machine the release and the next press could otherwise fall between the same two polls.
        time.sleep(SETTLE)
        e2e.hold_until(window, "w", lambda: e2e.status_text(pid) == "Sauvegarde du sprite numéro 2", "a save by w")
        time.sleep(SETTLE)
        e2e.check(e2e.status_text(pid) == "Sauvegarde du sprite numéro 2", "a held key saved more than once")
        e2e.set_keyboard_layout("us")

        # Both buttons with the mouse captured: the question; No goes on with the mouse released.
        capture_mouse(window, pid)
        box = quit_question(window)
        e2e.press(box, "n")
        e2e.wait_for(lambda: not e2e.find_windows(f"^{e2e.QUESTION_TITLE}$"), "the question to close")
        e2e.check(program.running(), "No ended the program")
        e2e.check(e2e.push_buttons(pid).get("F1 to Quit Clipmill") is not None, "button 1 text after No")

        capture_mouse(window, pid)
        box = quit_question(window)
        e2e.press(box, "y")
        program.expect_exit_zero()
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test)
