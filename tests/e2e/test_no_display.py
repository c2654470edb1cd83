"""Without any display the program does not abort: it says "Can't open the sprite system" on standard error
and ends with exit code 0."""

import clipmill_e2e as e2e


def test():
    program = e2e.Program(env_overrides={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    code = program.wait_exit()
    stderr = program.stderr()
    e2e.check(code == 0, f"exit code {code}; stderr: {stderr}")
    e2e.check("Can't open the sprite system" in stderr, f"stderr: {stderr!r}")


if __name__ == "__main__":
    e2e.main(test, accessibility=False)
