"""On an 8-bit display the screen facility fails: the "Error" box is a real window that Return closes, no
main window ever opens, and the program ends with exit code 0. Qt's complaints stay off the terminal."""

import clipmill_e2e as e2e


def test():
    program = e2e.Program()
    try:
        box = e2e.wait_window("^Error$")
        e2e.check(not e2e.find_windows("^TI-83 CE Premium"), "the main window opened")
        e2e.press(box, "Return")
        program.expect_exit_zero()
        noise = [line for line in program.stderr().splitlines() if line and "Can't open the sprite system" not in line]
        e2e.check(not noise, f"unexpected output on stderr: {noise[:5]}")
    finally:
        program.kill()


if __name__ == "__main__":
    e2e.main(test, accessibility=False)
