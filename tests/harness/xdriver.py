#!/usr/bin/python3
"""Drives programs on an X server as a person would, for the end-to-end tests, the soak, the whole-program
benchmark and the screenshot script: a private Xvfb, a window manager, the accessibility bus, windows found by
title, keys and the mouse through xdotool, the clipboard through xclip, screenshots through ImageMagick's import,
and the program's accessibility tree through pyatspi.

Run as a script, it starts a private X server for the length of one command, DISPLAY set for it:
  xdriver.py run [--screen WIDTHxHEIGHTxDEPTH] -- COMMAND [ARGUMENT ...]
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import select
import signal
import subprocess
import sys
import time

POLL_INTERVAL = 0.1
DEFAULT_SCREEN = "1280x1024x24"
SERVER_START_TIMEOUT = 60.0
PR_SET_PDEATHSIG = 1


class Failure(AssertionError):
    """Something the driven program or the X server did not do in time, or a tool that failed."""


class ToolTimeout(Failure):
    """A tool that did not return in time: the X server or the program it waited on stopped answering."""


def wait_for(condition, what, timeout, interval=POLL_INTERVAL):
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
        time.sleep(interval)


def run_tool(args, env=None, check=True, input_bytes=None, timeout=60.0):
    args = [str(arg) for arg in args]
    try:
        result = subprocess.run(args, env=env, input=input_bytes, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise ToolTimeout(f"{' '.join(args)} took more than {timeout:.0f} s") from None
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result


def ere_escape(text):
    """Escapes text for xdotool's POSIX extended expressions, which Python's re.escape does not write."""
    return re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", text)


def exactly(title):
    """The xdotool name expression that matches `title` and nothing longer."""
    return f"^{ere_escape(title)}$"


def _end_with_parent():
    """Run in a child before exec: the kernel ends it when its parent goes, however the parent goes."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def stop_process(process, timeout=10.0):
    """Terminates a child and waits for it; kills it if it does not go within `timeout`."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- The X server ------------------------------------------------------------------------------------------

class XServer:
    """A private Xvfb on a display number nobody uses (it picks one itself and tells it through -displayfd).
    It ends with this process even if this process is killed outright."""

    def __init__(self, screen=DEFAULT_SCREEN, log_path=None, own_session=False, timeout=SERVER_START_TIMEOUT,
                 **display_options):
        """`screen` is WIDTHxHEIGHTxDEPTH; `own_session` keeps it out of this process's group, so that a Ctrl+C
        reaches only this process, which then stops the server in its own time; `display_options` go to the
        Display of the server (`display`)."""
        self.screen = screen
        self.log = open(log_path, "w", encoding="utf-8") if log_path else subprocess.DEVNULL
        reading, writing = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writing), "-noreset", "-nolisten", "tcp", "-screen", "0", screen],
                pass_fds=(writing,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                preexec_fn=_end_with_parent, start_new_session=own_session)
        finally:
            os.close(writing)
        try:
            self.number = self._read_number(reading, timeout)
        except Failure:
            self.stop()
            raise
        finally:
            os.close(reading)
        self.name = f":{self.number}"
        self.pid = self.process.pid
        self.display = Display(self.name, **display_options)

    def _read_number(self, reading, timeout):
        text = b""
        deadline = time.monotonic() + timeout
        while b"\n" not in text:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"Xvfb gave no display number within {timeout:.0f} s")
            ready, _, _ = select.select([reading], [], [], left)
            if ready:
                chunk = os.read(reading, 64)
                if not chunk:
                    raise Failure(f"Xvfb ended before it started (exit code {self.process.wait()})")
                text += chunk
        return int(text.split(b"\n")[0])

    def stop(self):
        stop_process(self.process)
        if self.log is not subprocess.DEVNULL:
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


# ---- One display: windows, input, clipboard, screenshots ---------------------------------------------------

class Display:
    """The tools run against one display; `name` defaults to this process's DISPLAY. `timeout` bounds every tool
    call (a tool that waits on a program that stopped answering would otherwise wait for ever); with `check`, a
    tool that fails raises Failure, without it (random input, windows coming and going) it is ignored."""

    def __init__(self, name=None, timeout=60.0, check=True):
        self.fixed_name = name
        self.timeout = timeout
        self.check = check
        self.clipboard_owner = None

    @property
    def env(self):
        """The environment for a tool or a program on this display; read afresh, as callers may change theirs."""
        env = dict(os.environ)
        if self.fixed_name is not None:
            env["DISPLAY"] = self.fixed_name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    @property
    def name(self):
        return self.env.get("DISPLAY")

    def tool(self, *args, check=None, input_bytes=None, timeout=None):
        return run_tool(args, env=self.env, check=self.check if check is None else check, input_bytes=input_bytes,
                        timeout=timeout or self.timeout)

    def xdotool(self, *args, check=None, timeout=None):
        """xdotool's output as text."""
        return self.tool("xdotool", *args, check=check, timeout=timeout).stdout.decode(errors="replace")

    # -- windows

    def find_windows(self, name_regex, pid=None):
        """Ids of the visible windows whose title matches the POSIX extended expression `name_regex`."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        return [int(line) for line in self.xdotool(*args, "--name", name_regex, check=False).split()]

    def windows(self, title):
        """Ids of the visible windows titled exactly `title`."""
        return self.find_windows(exactly(title))

    def any_window(self, *titles):
        """The first visible window that has one of the titles, as (title, id), or (None, None); one search."""
        pattern = "|".join(ere_escape(title) for title in titles)
        for window in self.find_windows(f"^({pattern})$"):
            name = self.window_name(window)
            if name in titles:
                return name, window
        return None, None

    def wait_window(self, name_regex, timeout=None):
        """The id of the first visible window whose title matches `name_regex`."""
        return wait_for(lambda: (self.find_windows(name_regex) or [None])[0], f"a window named /{name_regex}/",
                        timeout or self.timeout)

    def window_gone(self, window):
        return self.tool("xwininfo", "-id", window, check=False).returncode != 0

    def window_geometry(self, window):
        """(x, y, width, height) of the window's inside, in root coordinates."""
        text = self.tool("xwininfo", "-id", window).stdout.decode()

        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", text).group(1))

        return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")

    def window_name(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def active_window(self):
        return int(self.xdotool("getwindowfocus", check=False).strip() or 0)

    def activate(self, window):
        """Raises the window and gives it the focus through the window manager, as a click on it would."""
        self.xdotool("windowactivate", "--sync", window)

    def focus(self, window, timeout=None):
        """Gives the window the keyboard focus and waits until it has it."""
        self.xdotool("windowfocus", "--sync", window, timeout=timeout)

    def try_focus(self, window, timeout=2.0):
        """As focus, but not getting it is no fault: a modal window of the program may take it straight back.
        Returns whether the focus came within `timeout`."""
        try:
            self.xdotool("windowfocus", "--sync", window, check=False, timeout=timeout)
            return True
        except ToolTimeout:
            return False

    # -- keys and mouse

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def key(self, *keys):
        """Presses and releases each key in turn."""
        self.xdotool("key", *keys)

    def tap(self, key, hold):
        """Holds `key` for `hold` seconds. One xdotool process times the hold: starting a second one for the
        release can take longer than the hold under load."""
        self.xdotool("keydown", key, "sleep", hold, "keyup", key)

    def set_keyboard_layout(self, name):
        """The X keyboard layout ("us", "fr", ...): which character each physical key types."""
        self.tool("setxkbmap", name)

    def press(self, window, key):
        """A short press and release in the window, for dialogs and message boxes (which act on the event, not on
        a poll of the keyboard)."""
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", key)

    def type(self, text, delay_ms=20):
        """Types `text` into whichever window has the focus."""
        self.xdotool("type", "--delay", delay_ms, text)

    def type_text(self, window, text, delay_ms=20):
        self.focus(window)
        self.type(text, delay_ms)

    def move_mouse(self, x, y, window=None):
        """Moves the pointer to (x, y) inside the window, or on the whole screen without one."""
        self.xdotool("mousemove", *(["--window", window] if window is not None else []), x, y)

    def pointer(self):
        """(x, y) of the pointer on the whole screen."""
        fields = dict(item.split(":") for item in self.xdotool("getmouselocation").split())
        return int(fields["x"]), int(fields["y"])

    def click(self, window, x, y, button=1):
        """A click at (x, y) inside the window."""
        self.xdotool("mousemove", "--window", window, x, y, "click", button)

    def click_here(self, button=1):
        """A click where the pointer is; buttons 4 and 5 are the wheel's notches."""
        self.xdotool("click", button)

    def mouse_down(self, *buttons):
        """Presses the buttons in turn, from one xdotool process so that they go down together."""
        self.xdotool(*[word for button in buttons for word in ("mousedown", button)])

    def mouse_up(self, *buttons):
        self.xdotool(*[word for button in buttons for word in ("mouseup", button)])

    def close_request(self, window):
        """Sends the window a WM_DELETE_WINDOW client message, as a window manager's close box does."""
        x = _xlib()
        display = x.XOpenDisplay(self.name.encode() if self.name else None)
        if not display:
            raise Failure(f"cannot open display {self.name}")
        try:
            event = XClientMessageEvent(type=CLIENT_MESSAGE, send_event=1, window=window,
                                        message_type=x.XInternAtom(display, b"WM_PROTOCOLS", 0), format=32)
            event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.data[1] = CURRENT_TIME
            if not x.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event)):
                raise Failure(f"the close request to window {window} could not be sent")
            x.XFlush(display)
        finally:
            x.XCloseDisplay(display)

    # -- clipboard

    def clipboard_text(self, timeout=None):
        """The clipboard's text, or "" when nobody owns it."""
        result = self.tool("xclip", "-o", "-selection", "clipboard", check=False, timeout=timeout)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else ""

    def own_clipboard(self, text):
        """Puts `text` on the clipboard from an xclip of our own, which ends when another program takes the
        clipboard over (see clipboard_taken)."""
        self.release_clipboard()
        self.clipboard_owner = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-i"], env=self.env, stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.clipboard_owner.stdin.write(text.encode())
        self.clipboard_owner.stdin.close()
        # Let xclip take the selection before anyone asks who holds it.
        time.sleep(0.1)

    def clipboard_taken(self):
        return self.clipboard_owner is not None and self.clipboard_owner.poll() is not None

    def release_clipboard(self):
        if self.clipboard_owner is not None:
            stop_process(self.clipboard_owner)
        self.clipboard_owner = None

    # -- screenshots

    def screenshot(self, window):
        """PNG bytes of the window's current content."""
        return self.tool("import", "-window", window, "png:-").stdout

    def window_pixels(self, window):
        """The window's content as a function (x, y) -> (red, green, blue), from one screenshot."""
        png = self.screenshot(window)
        width = int(self.tool("identify", "-format", "%w", "png:-", input_bytes=png).stdout.decode())
        rgb = self.tool("convert", "png:-", "-depth", "8", "rgb:-", input_bytes=png).stdout
        return lambda x, y: tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])

    def region_digest(self, window, rect, timeout=20.0):
        """A digest of the pixels of `rect` (x, y, width, height) of the window, to tell whether they changed;
        None when the grab failed (windows coming and going)."""
        x, y, width, height = rect
        result = self.tool("import", "-silent", "-window", window, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                           "rgb:-", check=False, timeout=timeout)
        return hashlib.sha1(result.stdout).hexdigest() if result.returncode == 0 else None

    def save_screenshot(self, path, window=None, timeout=30.0):
        """Saves the window (the whole screen by default) as a picture file, in the format its name says. The
        window is cut from the screen, so that what covers it shows as a person would see it."""
        crop = []
        if window is not None:
            x, y, width, height = self.window_geometry(window)
            crop = ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        return self.tool("import", "-silent", "-window", "root", *crop, path, check=False, timeout=timeout)

    # -- window manager

    def start_window_manager(self):
        """Starts openbox and waits until it manages the display; returns the process."""
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def managing():
            return "window id" in self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout.decode()

        wait_for(managing, "the window manager", self.timeout)
        return manager


# ---- Watching windows appear, within a millisecond (libX11 through ctypes) ------------------------------------

MAP_NOTIFY = 19
UNMAP_NOTIFY = 18
DESTROY_NOTIFY = 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
# In XMapEvent, XUnmapEvent and XDestroyWindowEvent the window is the sixth word: type, serial, send_event,
# display, event, window.
WINDOW_FIELD = 5


CLIENT_MESSAGE = 33
CURRENT_TIME = 0
NO_EVENT_MASK = 0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


def _xlib():
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    return x


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    """Watches the root window of DISPLAY for top-level windows being mapped and unmapped, so that a window's
    appearance is seen when it happens rather than at the next poll of a search."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSetErrorHandler.restype = ctypes.c_void_p
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)  # windows vanish under us; that is no error here
        self.d = self.x.XOpenDisplay(None)
        if not self.d:
            raise Failure(f"cannot open display {os.environ.get('DISPLAY')}")
        self.x.XSelectInput(self.d, self.x.XDefaultRootWindow(self.d), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.d)
        self.fd = self.x.XConnectionNumber(self.d)

    def name(self, window):
        out = ctypes.c_char_p()
        if self.x.XFetchName(self.d, window, ctypes.byref(out)) and out.value is not None:
            value = out.value.decode("latin-1")
            self.x.XFree(out)
            return value
        return ""

    def drain(self):
        self.wait(lambda kind, window: False, 0)

    def wait(self, accept, timeout):
        """Events until accept(kind, window) is true; returns (monotonic time, window) or None at timeout."""
        end = time.monotonic() + timeout
        event = XEvent()
        while True:
            while self.x.XPending(self.d):
                self.x.XNextEvent(self.d, ctypes.byref(event))
                now = time.monotonic()
                window = ctypes.cast(ctypes.pointer(event), ctypes.POINTER(ctypes.c_ulong))[WINDOW_FIELD]
                if event.type in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY) and accept(event.type, window):
                    return now, window
            left = end - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], left)

    def wait_mapped(self, title, timeout):
        return self.wait(lambda kind, w: kind == MAP_NOTIFY and self.name(w) == title, timeout)

    def wait_gone(self, window, timeout):
        return self.wait(lambda kind, w: kind in (UNMAP_NOTIFY, DESTROY_NOTIFY) and w == window, timeout)


# ---- Accessibility (AT-SPI) --------------------------------------------------------------------------------

def start_accessibility_bus(timeout=60.0):
    """Starts the accessibility bus of this process's D-Bus session and waits until it answers; returns the
    process. Programs see it when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answering():
        return run_tool(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.a11y.Bus.GetAddress"], check=False).returncode == 0

    wait_for(answering, "the accessibility bus", timeout)
    return launcher


class Accessible:
    """One node of a program's accessibility tree, read once."""

    def __init__(self, role, name, enabled, showing):
        self.role = role
        self.name = name
        self.enabled = enabled
        self.showing = showing

    def __repr__(self):
        return f"<{self.role} {self.name!r}{'' if self.enabled else ' disabled'}>"


def _application(pid):
    import pyatspi  # Debian's python3-pyatspi; only the tests that read the tree need it

    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def _require_application(pid):
    app = _application(pid)
    if app is None:
        raise Failure("the program is not on the accessibility bus")
    return app


def accessible_nodes(pid):
    """Every node under the windows of the program `pid`, as Accessible records."""
    import pyatspi

    nodes = []

    def walk(node, depth):
        if node is None or depth > 20:
            return
        states = node.getState()
        nodes.append(Accessible(node.getRoleName(), node.name, states.contains(pyatspi.STATE_ENABLED),
                                states.contains(pyatspi.STATE_SHOWING)))
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), depth + 1)

    walk(_require_application(pid), 0)
    return nodes


def by_role(nodes, role):
    return [node for node in nodes if node.role == role]


def text_reader(pid, role):
    """A function that reads the name of the first node of `role` through the node found once: quicker than a
    walk of the whole tree."""
    import pyatspi

    found = pyatspi.findDescendant(_require_application(pid),
                                   lambda node: node is not None and node.getRoleName() == role)
    if found is None:
        raise Failure(f"no {role} in the accessibility tree")
    return lambda: found.name


def press_button(pid, name):
    """Presses the push button `name` of the program `pid` through its accessible action, as a screen reader
    user would; this reaches buttons that lie outside the window, like "Load Image"."""
    import pyatspi

    button = pyatspi.findDescendant(_require_application(pid), lambda node: node is not None and
                                    node.getRoleName() == "push button" and node.name == name)
    if button is None:
        raise Failure(f"no push button {name!r}")
    button.queryAction().doAction(0)


# ---- As a script -------------------------------------------------------------------------------------------

def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run", help="run one command on a private X server")
    run.add_argument("--screen", default=DEFAULT_SCREEN, help="WIDTHxHEIGHTxDEPTH (default %(default)s)")
    run.add_argument("argv", nargs=argparse.REMAINDER, metavar="-- COMMAND ...")
    args = parser.parse_args(argv)
    command = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    if not command:
        parser.error("no command to run")
    # A signal ends the command through its process group; the server is ours to stop.
    signal.signal(signal.SIGTERM, lambda signum, _frame: sys.exit(128 + signum))
    with XServer(args.screen) as server:
        return subprocess.run(command, env=server.display.env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
