"""Start-up: the window, its controls as assistive tools read them, the dialog of the first frame, and
Escape in that dialog ending the program with exit code 0."""

import clipmill_e2e as e2e


def test():
    program = e2e.Program()
    try:
        dialog = e2e.wait_window(f"^{e2e.DIALOG_TITLE}$")
        window = e2e.wait_window(f"^{e2e.WINDOW_TITLE}$".replace("(", r"\(").replace(")", r"\)"))
        e2e.check(e2e.window_name(window) == e2e.WINDOW_TITLE, f"window title {e2e.window_name(window)!r}")
        x, y, width, height = e2e.window_geometry(window)
        e2e.check((width, height) == (1250, 665), f"client area {width}x{height}")
        # No window manager: the client area is exactly where the program centred it on 1280 x 1024.
        e2e.check((x, y) == ((1280 - 1250) // 2, (1024 - 665) // 2), f"window at {x},{y}")

        expected_buttons = {
            "Enter Clipmill": True,
            "Animation": False,
            "Load Image": True,
            "Export => PALETTE": False,
            "Export => SPRITE": False,
        }
        buttons = e2e.wait_for(lambda: e2e.push_buttons(program.process.pid), "the buttons on the bus")
        for name, enabled in expected_buttons.items():
            e2e.check(name in buttons, f"no button {name!r} among {buttons}")
            e2e.check(buttons[name] == enabled, f"button {name!r} enabled={buttons[name]}")
        labels = e2e.labels(program.process.pid)
        e2e.check(labels.count("Sprite Size 0x0") == 2, f"size labels in {labels}")
        for help_text in ("* Keys = Move", "* Left Shift = Move By STEP", "* Left Ctrl = Slow",
                          "* W or Z = Save Sprite", "* X + Keys = Resize", "* S = Fit Sprite"):
            e2e.check(help_text in labels, f"no label {help_text!r} in {labels}")
        e2e.check(e2e.status_text(program.process.pid) == "Bienvenue...", "status bar text")

        e2e.press(dialog, "Escape")
        program.expect_exit_zero()
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test)
