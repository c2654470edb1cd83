"""Helpers for driving the real program under Xvfb as a person would: windows, keys, clipboard, AT-SPI.

Run by run_e2e.sh, which provides DISPLAY (unless the test wants none), a private D-Bus session and the
accessibility bus. The X driver, the table of window titles and button centres and the picture writers are shared
with the soak and the benchmarks (tests/harness); this module binds them to the test's display. Every wait polls a
condition against a deadline; nothing relies on fixed sleeps.
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import layout  # noqa: E402  (the harness folder is on the path only now)
import picture_files  # noqa: E402
import xdriver  # noqa: E402

# ASan builds on two shared cores are slow: be generous.
DEFAULT_TIMEOUT = float(os.environ.get("CLIPMILL_E2E_TIMEOUT", "60"))
POLL_INTERVAL = xdriver.POLL_INTERVAL
# A key must be down for at least one whole frame to be seen by the program's per-frame poll.
KEY_HOLD_TIMEOUT = DEFAULT_TIMEOUT

WINDOW_TITLE = layout.MAIN_TITLE
DIALOG_TITLE = layout.DIALOG_TITLE
QUESTION_TITLE = layout.QUESTION_TITLE
COLOURS_TITLE = layout.COLOURS_TITLE
BUTTON_CENTRES = layout.BUTTON_CENTRES
SCREEN_RECT = layout.SCREEN_RECT
SCREEN_ORIGIN = layout.SCREEN_ORIGIN

Failure = xdriver.Failure


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, file=sys.stderr, flush=True)


def wait_for(condition, what, timeout=DEFAULT_TIMEOUT):
    """Polls `condition` until it returns something truthy, which is returned; fails after `timeout`."""
    return xdriver.wait_for(condition, what, timeout)


def run(*args, check_rc=True, input_bytes=None, timeout=DEFAULT_TIMEOUT):
    return xdriver.run_tool(args, check=check_rc, input_bytes=input_bytes, timeout=timeout)


# ---- The program -------------------------------------------------------------------------------------------

# Every program started by this test, so a failure report can show what they said.
_programs = []
STDERR_TAIL = 3000


class Program:
    """The program under test, started with the accessibility bridge on; stderr is kept in a file."""

    def __init__(self, executable=None, env_overrides=None, cwd=None):
        _programs.append(self)
        self.executable = executable or os.environ["CLIPMILL"]
        env = dict(os.environ)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("QT_QPA_PLATFORM", None)
        for key, value in (env_overrides or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([self.executable], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout:.0f} s")

    def expect_exit_zero(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and checks that it ended with exit code 0."""
        code = self.wait_exit(timeout)
        check(code == 0, f"exit code {code}; stderr: {self.stderr()}")

    def running(self):
        return self.process.poll() is None

    def end_with_escape(self, window_id):
        """Holds Escape in the main window until the program ends, and checks that it ended with exit code 0."""
        hold_until(window_id, "Escape", lambda: not self.running(), "Escape to end the program")
        self.expect_exit_zero()

    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


# ---- Windows, input, clipboard, screenshots and accessibility: the shared driver on the test's display --------

_display = xdriver.Display(timeout=DEFAULT_TIMEOUT)
find_windows = _display.find_windows
wait_window = _display.wait_window
window_gone = _display.window_gone
window_geometry = _display.window_geometry
window_name = _display.window_name
focus = _display.focus
active_window = _display.active_window
key_down = _display.key_down
key_up = _display.key_up
key = _display.key
tap = _display.tap
press = _display.press
type_text = _display.type_text
click = _display.click
click_here = _display.click_here
move_mouse = _display.move_mouse
region_digest = _display.region_digest
pointer = _display.pointer
activate = _display.activate
set_keyboard_layout = _display.set_keyboard_layout
mouse_down = _display.mouse_down
mouse_up = _display.mouse_up
close_request = _display.close_request
clipboard_text = _display.clipboard_text
screenshot = _display.screenshot
window_pixels = _display.window_pixels
start_window_manager = _display.start_window_manager

Accessible = xdriver.Accessible
accessible_nodes = xdriver.accessible_nodes
by_role = xdriver.by_role
press_button = xdriver.press_button
start_accessibility_bus = xdriver.start_accessibility_bus


def hold_until(window_id, key, condition, what, timeout=KEY_HOLD_TIMEOUT):
    """Holds `key` down in the window until `condition` holds; the program reads keys once per frame."""
    focus(window_id)
    key_down(key)
    try:
        return wait_for(condition, what, timeout)
    finally:
        key_up(key)


def choose_in_dialog(path):
    """Types `path` into the program's open-file dialog once it shows, and accepts it with Return; returns the
    dialog's window id."""
    dialog = wait_window(xdriver.exactly(DIALOG_TITLE))
    type_text(dialog, path)
    press(dialog, "Return")
    return dialog


def push_buttons(pid):
    """{name: enabled} of every push button of the program."""
    return {node.name: node.enabled for node in by_role(accessible_nodes(pid), "push button")}


def labels(pid):
    return [node.name for node in by_role(accessible_nodes(pid), "label")]


def status_bar_reader(pid):
    """A function that reads the status bar's text through the node found once: quicker than a tree walk."""
    return xdriver.text_reader(pid, "status bar")


def status_text(pid):
    bars = by_role(accessible_nodes(pid), "status bar")
    check(len(bars) == 1, f"expected one status bar, found {bars}")
    return bars[0].name


# ---- The calculator's palette, as an independent oracle for the expected clipboard texts ---------------------

def palette_entry(i):
    """(red, green, blue) of palette entry i: the RGB565 word i * 257 widened to 8 bits per channel."""
    red5, green6, blue5 = i >> 3, ((i & 7) << 3) | (i >> 5), i & 31
    return ((red5 << 3) | (red5 >> 2), (green6 << 2) | (green6 >> 4), (blue5 << 3) | (blue5 >> 2))


def nearest_palette_index(rgb):
    """The lowest palette index at the smallest L1 distance, below a starting bound of 255."""
    best, result = 255, None
    for i in range(256):
        distance = sum(abs(a - b) for a, b in zip(rgb, palette_entry(i)))
        if distance < best:
            best, result = distance, i
    return result


# ---- Fixtures ----------------------------------------------------------------------------------------------

def make_picture(path, colours=("red", "lime", "blue"), size=4):
    """A small picture of a few plain colour stripes, made with ImageMagick."""
    args = ["convert"]
    for colour in colours:
        args += ["-size", f"{size}x{size}", f"xc:{colour}"]
    args += ["+append", "-depth", "8", f"PNG24:{path}"]
    run(*args)
    return path


# The palette line of a picture of pure red, green and blue stripes.
STRIPES_PALETTE_LINE = "{0,224,7,24" + ",0" * 39


def load_stripes():
    """Gives the started program a picture of red, green and blue stripes through its start-up dialog; returns
    the main window, focused, once the load has put its palette line on the clipboard."""
    picture = make_picture(os.path.join(os.environ["CLIPMILL_E2E_WORK"], "stripes.png"),
                           colours=("#FF0000", "#00FF00", "#0000FF"))
    choose_in_dialog(picture)
    wait_for(lambda: clipboard_text() == STRIPES_PALETTE_LINE, "the palette line on the clipboard")
    window = wait_window("^TI-83 CE Premium")
    focus(window)
    return window


write_bmp = picture_files.write_bmp
write_png = picture_files.write_png


def main(test, accessibility=True):
    """Runs `test()` (with the accessibility bus up unless told otherwise); a Failure gives exit code 1."""
    helpers = []
    try:
        if accessibility:
            helpers.append(start_accessibility_bus(DEFAULT_TIMEOUT))
        test()
    except Failure as failure:
        log(f"FAILED: {failure}")
        for program in _programs:
            tail = program.stderr()[-STDERR_TAIL:]
            if tail:
                log(f"--- stderr of {program.executable} (pid {program.process.pid}), last part ---\n{tail}")
        sys.exit(1)
    finally:
        for helper in helpers:
            xdriver.stop_process(helper, DEFAULT_TIMEOUT)
    log("passed")

