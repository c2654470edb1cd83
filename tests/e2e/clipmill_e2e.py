"""Helpers for driving the real program under Xvfb as a person would: windows, keys, clipboard, AT-SPI.

Run by run_e2e.sh, which provides DISPLAY (unless the test wants none), a private D-Bus session and the
accessibility bus. Every wait polls a condition against a deadline; nothing relies on fixed sleeps.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

# ASan builds on two shared cores are slow: be generous.
DEFAULT_TIMEOUT = float(os.environ.get("CLIPMILL_E2E_TIMEOUT", "60"))
POLL_INTERVAL = 0.1
# A key must be down for at least one whole frame to be seen by the program's per-frame poll.
KEY_HOLD_TIMEOUT = DEFAULT_TIMEOUT

WINDOW_TITLE = "TI-83 CE Premium -  Clipmill by Varnedo v2.1 (09-2016)"
DIALOG_TITLE = "Choisir votre image"


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, file=sys.stderr, flush=True)


def wait_for(condition, what, timeout=DEFAULT_TIMEOUT):
    """Polls `condition` until it returns something truthy, which is returned; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the thing looked at may not exist yet
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL_INTERVAL)


def run(*args, check_rc=True, input_bytes=None, timeout=DEFAULT_TIMEOUT):
    result = subprocess.run(args, input=input_bytes, capture_output=True, timeout=timeout)
    if check_rc and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result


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


# ---- Windows and input (xdotool, xwininfo) -----------------------------------------------------------------

def find_windows(name_regex, pid=None):
    args = ["xdotool", "search", "--onlyvisible"]
    if pid is not None:
        args += ["--pid", str(pid)]
    args += ["--name", name_regex]
    result = run(*args, check_rc=False)
    return [int(line) for line in result.stdout.decode().split()]


def wait_window(name_regex, timeout=DEFAULT_TIMEOUT):
    """The id of the first visible window whose title matches `name_regex`."""
    return wait_for(lambda: (find_windows(name_regex) or [None])[0], f"a window named /{name_regex}/", timeout)


def window_gone(window_id):
    return run("xwininfo", "-id", str(window_id), check_rc=False).returncode != 0


def window_geometry(window_id):
    """(x, y, width, height) of the window's inside, in root coordinates."""
    text = run("xwininfo", "-id", str(window_id)).stdout.decode()

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", text).group(1))

    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def window_name(window_id):
    return run("xdotool", "getwindowname", str(window_id)).stdout.decode().rstrip("\n")


def focus(window_id):
    run("xdotool", "windowfocus", "--sync", str(window_id))


def active_window():
    result = run("xdotool", "getwindowfocus", check_rc=False)
    return int(result.stdout.decode().strip() or 0)


def key_down(key):
    run("xdotool", "keydown", key)


def key_up(key):
    run("xdotool", "keyup", key)


def press(window_id, key):
    """A short press and release, for dialogs and message boxes (which act on the event, not on a poll)."""
    focus(window_id)
    run("xdotool", "key", "--clearmodifiers", key)


def hold_until(window_id, key, condition, what, timeout=KEY_HOLD_TIMEOUT):
    """Holds `key` down in the window until `condition` holds; the program reads keys once per frame."""
    focus(window_id)
    key_down(key)
    try:
        return wait_for(condition, what, timeout)
    finally:
        key_up(key)


def type_text(window_id, text):
    focus(window_id)
    run("xdotool", "type", "--delay", "20", text)


def choose_in_dialog(path):
    """Types `path` into the program's open-file dialog once it shows, and accepts it with Return; returns the
    dialog's window id."""
    dialog = wait_window(f"^{DIALOG_TITLE}$")
    type_text(dialog, path)
    press(dialog, "Return")
    return dialog


def click(window_id, x, y, button=1):
    run("xdotool", "mousemove", "--window", str(window_id), str(x), str(y), "click", str(button))


def clipboard_text():
    return run("xclip", "-o", "-selection", "clipboard", check_rc=False).stdout.decode(errors="replace")


def screenshot(window_id):
    """PNG bytes of the window's current content."""
    return run("import", "-window", str(window_id), "png:-").stdout


def window_pixels(window_id):
    """The window's content as a function (x, y) -> (red, green, blue), from one screenshot."""
    png = screenshot(window_id)
    width = int(run("identify", "-format", "%w", "png:-", input_bytes=png).stdout.decode())
    rgb = run("convert", "png:-", "-depth", "8", "rgb:-", input_bytes=png).stdout
    return lambda x, y: tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])


def start_window_manager():
    """Starts openbox and waits until it manages the display; returns the process."""
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def managing():
        return "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False).stdout.decode()

    wait_for(managing, "the window manager")
    return manager


# ---- Accessibility (AT-SPI) --------------------------------------------------------------------------------

class Accessible:
    """One node of the program's accessibility tree, read once."""

    def __init__(self, role, name, enabled, showing):
        self.role = role
        self.name = name
        self.enabled = enabled
        self.showing = showing

    def __repr__(self):
        return f"<{self.role} {self.name!r}{'' if self.enabled else ' disabled'}>"


def _application(pid):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def accessible_nodes(pid):
    """Every node under the program's windows, as Accessible records."""
    import pyatspi

    app = _application(pid)
    check(app is not None, "the program is not on the accessibility bus")
    nodes = []

    def walk(node, depth):
        if node is None or depth > 20:
            return
        states = node.getState()
        nodes.append(Accessible(node.getRoleName(), node.name, states.contains(pyatspi.STATE_ENABLED),
                                states.contains(pyatspi.STATE_SHOWING)))
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), depth + 1)

    walk(app, 0)
    return nodes


def by_role(nodes, role):
    return [node for node in nodes if node.role == role]


def push_buttons(pid):
    """{name: enabled} of every push button of the program."""
    return {node.name: node.enabled for node in by_role(accessible_nodes(pid), "push button")}


def labels(pid):
    return [node.name for node in by_role(accessible_nodes(pid), "label")]


def status_bar_reader(pid):
    """A function that reads the status bar's text through the node found once: quicker than a tree walk."""
    import pyatspi

    app = _application(pid)
    check(app is not None, "the program is not on the accessibility bus")
    found = pyatspi.findDescendant(app, lambda node: node is not None and node.getRoleName() == "status bar")
    check(found is not None, "no status bar in the accessibility tree")
    return lambda: found.name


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


def write_bmp(path, width, height, rgb_at):
    """A 24-bit bottom-up BMP, written byte by byte so the pixels are known exactly; rgb_at(x, y) gives each."""
    import struct

    row_size = (width * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = rgb_at(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + bytes(row_size - len(row)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(header + info + pixels)
    return path


def start_accessibility_bus():
    """Starts the accessibility bus of this D-Bus session and waits until it answers; returns the process."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answering():
        return run("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                   "org.a11y.Bus.GetAddress", check_rc=False).returncode == 0

    wait_for(answering, "the accessibility bus")
    return launcher


def main(test, accessibility=True):
    """Runs `test()` (with the accessibility bus up unless told otherwise); a Failure gives exit code 1."""
    helpers = []
    try:
        if accessibility:
            helpers.append(start_accessibility_bus())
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
            helper.terminate()
            try:
                helper.wait(timeout=DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                helper.kill()
    log("passed")
