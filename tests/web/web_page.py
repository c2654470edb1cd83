"""Drives the browser build as a person would: Debian's headless Chromium, through Selenium and the DevTools
protocol, on the page served from 127.0.0.1 on a free port.

Keys are sent as the keyboard sends them, with the physical key (`code`) and the character the layout gives it
(`key`); the clipboard is read back through the browser's own clipboard, with the permission granted to the test
browser's origin; the picture is chosen through the page's file chooser. Nothing here reaches into the program.
Usage of a test: test_NAME.py BUILD_DIR (the folder holding index.html, its script and its .wasm).
"""

import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "harness"))
sys.path.insert(0, str(HERE.parents[0] / "e2e"))
import clipmill_e2e as e2e  # noqa: E402  (the folders are on the path only now)
import layout  # noqa: E402
import picture_files  # noqa: E402
import xdriver  # noqa: E402


CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1400,900"]
DEFAULT_TIMEOUT = float(os.environ.get("CLIPMILL_WEB_TIMEOUT", "60"))
POLL_INTERVAL = 0.05

# The DevTools protocol's modifier bit for Shift held.
SHIFT = 8
# name: (KeyboardEvent.code, KeyboardEvent.key on a US layout, Windows virtual key code)
KEYS = {
    "Right": ("ArrowRight", "ArrowRight", 39), "Left": ("ArrowLeft", "ArrowLeft", 37),
    "Up": ("ArrowUp", "ArrowUp", 38), "Down": ("ArrowDown", "ArrowDown", 40),
    "Shift_L": ("ShiftLeft", "Shift", 16), "Control_L": ("ControlLeft", "Control", 17),
    "Escape": ("Escape", "Escape", 27), "F1": ("F1", "F1", 112), "Tab": ("Tab", "Tab", 9),
    "space": ("Space", " ", 32), "Return": ("Enter", "Enter", 13),
    "x": ("KeyX", "x", 88), "y": ("KeyY", "y", 89), "n": ("KeyN", "n", 78),
    "w": ("KeyW", "w", 87), "z": ("KeyZ", "z", 90), "s": ("KeyS", "s", 83),
}
# The keys whose place differs on a French AZERTY keyboard: there the physical W key types "z".
AZERTY = {"w": ("KeyW", "z", 90), "z": ("KeyZ", "w", 87)}


Failure = e2e.Failure
check = e2e.check
log = e2e.log


def wait_for(condition, what, timeout=DEFAULT_TIMEOUT):
    """Polls `condition` until it returns something truthy, which is returned; fails after `timeout`."""
    return xdriver.wait_for(condition, what, timeout, POLL_INTERVAL)


REFUSING_CLIPBOARD = ('navigator.clipboard.writeText = () =>'
                      ' Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));')


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".webmanifest": "application/manifest+json"}

    def __init__(self, *args, requests, **kwargs):
        self.requests = requests
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def parse_request(self):
        parsed = super().parse_request()
        if parsed:
            self.requests.append((self.command, self.path))
            if self.server.unreachable:
                # As with the network gone: no answer, whatever connection the browser kept open.
                self.close_connection = True
                return False
        return parsed

    def handle(self):
        # A page left for another one drops its requests halfway.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server:
    """The build folder served on 127.0.0.1 on a port nobody else uses, for the length of the test."""

    def __init__(self, folder):
        self.requests = []  # (method, path) of every request, in order
        handler = functools.partial(_QuietHandler, directory=str(folder), requests=self.requests)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.unreachable = False  # set by cut_off()
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def cut_off(self):
        """From now on every request goes unanswered, as with the network gone; they are still noted."""
        self.httpd.unreachable = True

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Page:
    """One browser on the served page; `layout_name` "us" or "fr" chooses the characters the keys type;
    `clipboard_refuses` makes the browser refuse the page's writes to the clipboard (reading it stays allowed)."""

    def __init__(self, server, layout_name="us", clipboard_refuses=False):
        self.server = server
        self.keys = dict(KEYS)
        if layout_name == "fr":
            self.keys.update(AZERTY)
        self.profile = tempfile.mkdtemp(prefix="clipmill-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in CHROMIUM_FLAGS + [f"--user-data-dir={self.profile}"]:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(DEFAULT_TIMEOUT)
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": server.origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        if clipboard_refuses:
            # A browser that refuses the page the clipboard, as one without the permission does.
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": REFUSING_CLIPBOARD})
        self.driver.get(server.origin + "/")

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    # ---- Reading the page ----------------------------------------------------------------------------------

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def title(self):
        return self.driver.title

    def box(self):
        """The title of the open dialog or message box, or None."""
        return self.js('const box = document.querySelector(".overlay [role=dialog]");'
                       'return box ? box.getAttribute("aria-label") : null;')

    def box_text(self):
        return self.js('return document.querySelector(".overlay .body").textContent;')

    def wait_box(self, title, timeout=DEFAULT_TIMEOUT):
        wait_for(lambda: self.box() == title, f'the box "{title}" (open: {self.box()!r})', timeout)

    def control(self, number):
        return self.driver.find_element(By.ID, f"control-{number}")

    def button_named(self, text):
        return self.js('return [...document.querySelectorAll("#client button")]'
                       '.find((b) => b.textContent === arguments[0]) || null;', text)

    def push_buttons(self):
        """Text -> enabled, for the window's push buttons."""
        return self.js('const found = {}; for (const b of document.querySelectorAll("#client button:not(.image)"))'
                       ' found[b.textContent] = !b.disabled; return found;')

    def status(self):
        return self.js('const s = document.getElementById("status"); return s ? s.textContent : "";')

    def focused(self):
        return self.js('return document.activeElement ? document.activeElement.id : "";')

    def ended(self):
        return self.js('return !document.getElementById("ended").hidden;')

    def wait_ended(self, what):
        wait_for(self.ended, f"the page saying Clipmill has ended ({what})")
        check(self.js('return document.getElementById("ended").textContent;').find("Clipmill has ended") >= 0,
              "the end page's words")

    def alive(self):
        """The program still answers: a frame is drawn after a key goes down and up."""
        return self.js('return !document.getElementById("frame").hidden;') and not self.ended()

    def clipboard(self):
        return self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'navigator.clipboard.readText().then(done, (error) => done("CLIPBOARD ERROR: " + error));')

    def locked(self):
        return self.js('return document.pointerLockElement !== null;')

    def screen_pixels(self, width, height):
        """The 2D screen's top-left width x height pixels as rows of (r, g, b), as the canvas shows them."""
        flat = self.js('const c = document.getElementById("screen");'
                       'return Array.from(c.getContext("2d").getImageData(0, 0, arguments[0], arguments[1]).data);',
                       width, height)
        return [[tuple(flat[(y * width + x) * 4:(y * width + x) * 4 + 3]) for x in range(width)]
                for y in range(height)]

    def frames(self):
        """A count of the page's display refreshes, kept by the test from its first call."""
        return self.js('if (window.testRefreshes === undefined) { window.testRefreshes = 0;'
                       ' const tick = () => { window.testRefreshes++; requestAnimationFrame(tick); };'
                       ' requestAnimationFrame(tick); } return window.testRefreshes;')

    def screenshot(self, path):
        self.driver.save_screenshot(str(path))

    # ---- Acting as a person would --------------------------------------------------------------------------

    def key(self, name, down, modifiers=0):
        """A key going down or up; `modifiers` as the DevTools protocol counts them (8: Shift held)."""
        code, key, virtual = self.keys[name]
        params = {"type": ("keyDown" if len(key) == 1 else "rawKeyDown") if down else "keyUp",
                  "code": code, "key": key, "windowsVirtualKeyCode": virtual, "nativeVirtualKeyCode": virtual,
                  "modifiers": modifiers}
        if down and len(key) == 1:
            params["text"] = key
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", params)

    def key_down(self, name):
        self.key(name, True)

    def key_up(self, name):
        self.key(name, False)

    def tap(self, name, hold=0.2, modifiers=0):
        self.key(name, True, modifiers)
        time.sleep(hold)
        self.key(name, False, modifiers)

    def mouse(self, kind, x=5, y=5, **extra):
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, **extra})

    def wheel_away(self):
        """One notch of the wheel turned away from the user."""
        self.mouse("mouseWheel", 300, 300, deltaX=0, deltaY=-120)

    def click(self, element):
        element.click()

    def choose_file(self, path):
        """Chooses `path` in the open-file dialog's file chooser."""
        self.wait_box(layout.DIALOG_TITLE)
        self.driver.find_element(By.CSS_SELECTOR, ".overlay input[type=file]").send_keys(str(path))

    def drop_file(self, path):
        """Drags `path` from the desktop and drops it on the open-file dialog."""
        self.wait_box(layout.DIALOG_TITLE)
        x, y = self.js('const r = document.querySelector(".overlay .drop").getBoundingClientRect();'
                       'return [r.left + r.width / 2, r.top + r.height / 2];')
        data = {"items": [], "files": [str(path)], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})

    def answer_box(self, text):
        self.driver.find_element(
            By.XPATH, f'//div[contains(@class,"overlay")]//button[normalize-space()="{text}"]').click()


def run(test):
    """Serves argv[1] and runs `test(server, work_folder)`; a Failure or a browser error gives exit code 1."""
    folder = Path(sys.argv[1])
    check(folder.joinpath("index.html").is_file(), f"no index.html in {folder}")
    server = Server(folder)
    work = tempfile.mkdtemp(prefix="clipmill-web-")
    try:
        test(server, Path(work))
    except (Failure, WebDriverException) as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    log("passed")


write_bmp = picture_files.write_bmp
write_png = picture_files.write_png
