"""On a desktop narrower than the window, the window sits at the desktop's left edge and stays centred
vertically, with its client area still exactly 1250 x 665."""

import os

import clipmill_e2e as e2e


def test():
    desktop_width, desktop_height = (int(v) for v in os.environ["CLIPMILL_E2E_SCREEN"].split("x"))
    e2e.check(desktop_width < 1250 and desktop_height > 665, f"this test needs a narrow desktop, not {desktop_width}")
    program = e2e.Program()
    try:
        dialog = e2e.wait_window(f"^{e2e.DIALOG_TITLE}$")
        window = e2e.wait_window("^TI-83 CE Premium")
        x, y, width, height = e2e.window_geometry(window)
        e2e.check((width, height) == (1250, 665), f"client area {width}x{height}")
        e2e.check((x, y) == (0, (desktop_height - 665) // 2), f"window at {x},{y}")
        e2e.press(dialog, "Escape")
        program.expect_exit_zero()
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test, accessibility=False)
