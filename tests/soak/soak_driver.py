#!/usr/bin/env python3
"""Drives the sanitizer build of Clipmill with random input under its own Xvfb for a set time.

Every run of the program must end with exit code 0 and without a sanitizer report; the program must keep
answering input (a Left Shift tap changes the status bar), and once a run is a minute old its memory must stay
flat between picture loads. The inputs follow from the seed alone: each kind of decision draws from its own random
stream, so what the program does with one input never shifts the choices that follow.
"""

import argparse
import dataclasses
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import layout  # noqa: E402  (the harness folder is on the path only now)
import picture_files  # noqa: E402
import xdriver  # noqa: E402

MAIN_TITLE = layout.MAIN_TITLE
DIALOG_TITLE = layout.DIALOG_TITLE
QUESTION_TITLE = layout.QUESTION_TITLE
COLOURS_TITLE = layout.COLOURS_TITLE
PALETTE_LINE_START = "{0,"
SPRITE_SYSTEM_FAILURE = "Can't open the sprite system"

# Client-area geometry of the main window.
SCREEN_RECT = layout.SCREEN_RECT
# Below the screen, inside the status bar (whose height the toolkit chooses).
STATUS_STRIP = (0, layout.WINDOW_SIZE[1] - 22, layout.WINDOW_SIZE[0], 20)
BUTTON_CENTRES = {name: layout.BUTTON_CENTRES[name] for name in layout.VISIBLE_BUTTONS}
XVFB_SCREEN = "1600x900x24"
XDOTOOL_DEADLINE = 20.0
CLIPBOARD_DEADLINE = 10.0
FRAMES_PER_SECOND = 60

PROGRAM_KEYS = ["Up", "Down", "Left", "Right", "Shift_L", "Control_L", "x", "w", "z", "s", "F1"]
# Inputs that make the program keep more by design: W and Z save one more rectangle (up to 401, and the sprite
# export's text grows with them), "Export => PALETTE" appends one more line to the palette text. The steady stretch
# leaves them out: what it measures must stay flat however long the program runs.
KEEPING_KEYS = {"w", "z"}
KEEPING_BUTTONS = {"ExportPaletteButton"}
ARROWS = ["Up", "Down", "Left", "Right"]
# Keys the program does not use: they must change nothing and break nothing. No lock keys: their state outlives
# the run and would turn the typed paths to capitals.
OTHER_KEYS = ["a", "q", "d", "1", "Shift_R", "Control_R", "Alt_L", "Return", "BackSpace", "Delete", "Home", "End",
              "Prior", "Next", "F2", "F5", "F12", "KP_Enter", "KP_4", "Insert", "Menu"]

# Deadlines, generous for a sanitizer build on a busy machine.
START_DEADLINE = 90.0
LOAD_DEADLINE = 60.0
EXIT_DEADLINE = 30.0
PROBE_DEADLINE = 20.0
DIALOG_CLOSE_DEADLINE = 10.0
PROBE_INTERVAL = 20.0
PROBE_SETTLE_SECONDS = 1.5
RSS_SAMPLE_INTERVAL = 1.0
# The resident size of a sanitizer build keeps creeping while its allocator first touches memory that it has
# mapped but not yet handed out (freed chunks wait in the quarantine, new ones come from fresh pages), even when
# the program holds exactly as many bytes as before. So the growth judged is that of the live heap, as the
# sanitizer's allocator counts it, read through gdb every HEAP_SAMPLE_INTERVAL; the resident size is reported.
HEAP_SAMPLE_INTERVAL = 30.0
HEAP_READ_DEADLINE = 60.0
RSS_SETTLE_SECONDS = 60.0
# Shortest stretch of samples after the settling minute on which a slope says anything.
RSS_SLOPE_MIN_SPAN = 90.0
# Stretches between picture loads: the sizes of the pictures held differ, so only these show growth. Shorter
# stretches are listed; only long ones are judged, since the memory a load frees keeps settling for a while and a
# slope over half a minute of that says nothing about a trend.
QUIET_MIN_SPAN = 30.0
QUIET_JUDGED_SPAN = 180.0
# The soak ends with a steady stretch: one run, no loads, no quitting, so that the slope is measured over
# minutes rather than between the loads of the random phase.
STEADY_SECONDS = 360.0
STEADY_SETTLE_SECONDS = 60.0
LOAD_SETTLE_SECONDS = 30.0
MAX_FAILURES = 5
ASAN_QUARANTINE_MIB = 8

SANITIZER_PATTERNS = re.compile(
    r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer|"
    r"ERROR: UndefinedBehaviorSanitizer|AddressSanitizer:DEADLYSIGNAL")


class SoakFailure(Exception):
    """A fault of the program: crash, report, hang, wrong exit."""


class RunEnded(Exception):
    """The program ended (expectedly or not) while the driver was acting."""


class Interrupted(Exception):
    """Ctrl+C or a termination request: the X server and the program still have to be stopped."""


def raise_interrupted(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


@dataclasses.dataclass
class Counters:
    runs: int = 0
    inputs: int = 0
    key_taps: int = 0
    key_holds: int = 0
    typed_chars: int = 0
    clicks: int = 0
    wheel_notches: int = 0
    both_button_presses: int = 0
    questions_yes: int = 0
    questions_no: int = 0
    dialogs_first: int = 0
    dialogs_reload: int = 0
    dialogs_cancelled: int = 0
    files_loaded: int = 0
    files_refused: int = 0
    files_too_many_colours: int = 0
    probes_ok: int = 0
    main_loop_seconds: float = 0.0
    exits: dict = dataclasses.field(default_factory=dict)
    peak_rss_kib: int = 0
    peak_hwm_kib: int = 0


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


class PictureChooser:
    """Files for the dialog: pictures from the shared test data by colour count, and broken files made here."""

    def __init__(self, testdata, work, rng):
        self.rng = rng
        self.few_colours, self.many_colours, self.uncounted = [], [], []
        with open(testdata / "manifest.tsv", encoding="utf-8") as manifest:
            next(manifest)
            for line in manifest:
                fields = line.rstrip("\n").split("\t")
                path, note = testdata / fields[0], fields[5] if len(fields) > 5 else ""
                match = re.search(r"colours=(\d+)", note)
                if match is None:
                    self.uncounted.append(path)
                elif int(match.group(1)) <= 36:
                    self.few_colours.append(path)
                else:
                    self.many_colours.append(path)
        self.broken = self.make_broken_files(work / "broken")

    def make_broken_files(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        made = []

        def write(name, data):
            path = folder / name
            path.write_bytes(data)
            made.append(path)

        write("empty.bmp", b"")
        write("noise.png", self.rng.randbytes(4096))
        write("png-signature-only.png", b"\x89PNG\r\n\x1a\n")
        write("png-signature-noise.png", b"\x89PNG\r\n\x1a\n" + self.rng.randbytes(2048))
        write("jpeg-start-noise.jpg", b"\xff\xd8\xff\xe0" + self.rng.randbytes(1024))
        write("tiff-header-noise.tif", b"II*\x00\x08\x00\x00\x00" + self.rng.randbytes(512))
        # A header that claims 60000 x 60000 pixels with nearly no data behind it.
        write("huge-claim.bmp", picture_files.bmp(60000, 60000, 24, pixels=bytes(16)))
        write("huge-claim.tga", picture_files.tga(2, 65535, 65535, 24, 0, self.rng.randbytes(64)))
        write("text.tga", b"this is not a picture\n" * 20)
        for source in self.rng.sample(self.few_colours, 6):
            data = source.read_bytes()
            write(f"truncated-{source.name}", data[: max(1, len(data) // self.rng.randint(2, 5))])
        for source in self.rng.sample(self.few_colours, 4):
            data = bytearray(source.read_bytes())
            for _ in range(8):
                if data:
                    data[self.rng.randrange(len(data))] = self.rng.randrange(256)
            write(f"flipped-{source.name}", bytes(data))
        # A name in an existing folder that is no file: the dialog returns it and the load must refuse it.
        made.append(folder / "missing-picture.png")
        return made

    def pick(self, allow_many):
        """Returns (kind, path)."""
        roll = self.rng.random()
        if allow_many and roll < 0.06:
            return "many-colours", self.rng.choice(self.many_colours)
        if roll < 0.55:
            return "few-colours", self.rng.choice(self.few_colours)
        if roll < 0.80:
            return "uncounted", self.rng.choice(self.uncounted)
        return "broken", self.rng.choice(self.broken)


def read_live_heap(pid):
    """Bytes the program holds on the heap, as the sanitizer's allocator counts them, or None if unreadable
    (no gdb, no permission to attach, or a build without the sanitizer)."""
    try:
        result = subprocess.run(
            # Only the sanitizer's library is read: the program stands still while gdb is attached.
            ["gdb", "-p", str(pid), "-batch", "-nx", "-iex", "set auto-solib-add off", "-ex", "sharedlibrary asan",
             "-ex", "call (unsigned long)__sanitizer_get_current_allocated_bytes()"],
            capture_output=True, text=True, timeout=HEAP_READ_DEADLINE, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return None
    match = re.search(r"^\$1 = (\d+)$", result.stdout, re.M)
    return int(match.group(1)) if match else None


class MemoryWatch(threading.Thread):
    """Samples VmRSS and VmHWM of the current program process once a second, and its live heap less often."""

    def __init__(self):
        super().__init__(daemon=True)
        self.lock = threading.Lock()
        self.pid, self.started = None, 0.0
        self.samples = []  # (seconds since start of run, rss KiB) of the current run
        self.heap_samples = []  # (seconds since start of run, live heap KiB) of the current run
        self.heap_read = False  # whether the live heap could be read at least once in the whole soak
        self.marks = []  # seconds since start of run at which a picture load began or ended
        self.peak_rss = self.peak_hwm = 0
        self.peak_heap = 0.0
        self.stopping = threading.Event()

    def follow(self, pid):
        with self.lock:
            self.pid, self.started, self.samples, self.heap_samples, self.marks = pid, time.monotonic(), [], [], []

    def mark(self):
        """Notes a picture load: the pictures differ in size, so memory may step there without growing."""
        with self.lock:
            self.marks.append(time.monotonic() - self.started)

    def take_samples(self):
        """Returns the run's RSS samples, live heap samples and load marks, and stops following it."""
        with self.lock:
            samples, heap, marks = self.samples, self.heap_samples, self.marks
            self.pid, self.samples, self.heap_samples, self.marks = None, [], [], []
        return samples, heap, marks

    def sample_heap(self, pid, started):
        held = read_live_heap(pid)
        if held is None:
            return
        with self.lock:
            if self.pid == pid:
                self.heap_samples.append((time.monotonic() - started, held / 1024))
                self.heap_read = True
                self.peak_heap = max(self.peak_heap, held / 1024)

    def sample_rss(self, pid, started):
        try:
            status = Path(f"/proc/{pid}/status").read_text()
        except OSError:
            return
        values = dict(re.findall(r"^(VmRSS|VmHWM):\s+(\d+) kB", status, re.M))
        if "VmRSS" not in values:
            return
        rss, hwm = int(values["VmRSS"]), int(values.get("VmHWM", 0))
        with self.lock:
            if self.pid == pid:
                self.samples.append((time.monotonic() - started, rss))
            self.peak_rss = max(self.peak_rss, rss)
            self.peak_hwm = max(self.peak_hwm, hwm)

    def run(self):
        next_heap = 0.0
        while not self.stopping.wait(RSS_SAMPLE_INTERVAL):
            with self.lock:
                pid, started = self.pid, self.started
            if pid is None:
                continue
            self.sample_rss(pid, started)
            if time.monotonic() >= next_heap:
                self.sample_heap(pid, started)
                next_heap = time.monotonic() + HEAP_SAMPLE_INTERVAL


def quiet_slopes(samples, marks):
    """Slopes (KiB/min) of the stretches after the settling minute with no picture load, each as
    (start s, end s, slope); a stretch counts when it spans QUIET_MIN_SPAN."""
    edges = sorted(marks) + [float("inf")]
    begin = RSS_SETTLE_SECONDS
    stretches = []
    for edge in edges:
        part = [(t, rss) for t, rss in samples if begin <= t < edge]
        if len(part) >= 3 and part[-1][0] - part[0][0] >= QUIET_MIN_SPAN:
            stretches.append((part[0][0], part[-1][0], median_slope(part) * 60.0))
        begin = max(begin, edge + LOAD_SETTLE_SECONDS)
    return stretches


def steady_slope(samples, steady_started):
    """(start s, end s, slope KiB/min, growth KiB) of the steady stretch that began steady_started seconds into
    the run, once it settled; None if too short."""
    begin = max(RSS_SETTLE_SECONDS, steady_started + STEADY_SETTLE_SECONDS)
    part = [(t, value) for t, value in samples if t >= begin]
    if len(part) < 3 or part[-1][0] - part[0][0] < QUIET_MIN_SPAN:
        return None
    slope = median_slope(part) * 60.0
    return part[0][0], part[-1][0], slope, slope * (part[-1][0] - part[0][0]) / 60.0


def median_slope(points):
    """The median of the slopes between every two samples (Theil and Sen). A sample taken while a dialog is up
    holds the dialog too, over a MiB: one such sample among ten tilts a least-squares line by more than any creep
    worth finding, while a creep tilts every pair alike."""
    slopes = sorted((b[1] - a[1]) / (b[0] - a[0]) for i, a in enumerate(points) for b in points[i + 1:]
                    if b[0] > a[0])
    if not slopes:
        return 0.0
    middle = len(slopes) // 2
    return slopes[middle] if len(slopes) % 2 else (slopes[middle - 1] + slopes[middle]) / 2


def least_squares_slope(points):
    n = len(points)
    mean_t = sum(t for t, _ in points) / n
    mean_r = sum(r for _, r in points) / n
    covariance = sum((t - mean_t) * (r - mean_r) for t, r in points)
    variance = sum((t - mean_t) ** 2 for t, _ in points)
    return covariance / variance


def slope_kib_per_minute(samples):
    """Least-squares slope of RSS over time for the samples after the settling minute, or None if too few."""
    late = [(t, rss) for t, rss in samples if t >= RSS_SETTLE_SECONDS]
    if len(late) < 3 or late[-1][0] - late[0][0] < RSS_SLOPE_MIN_SPAN:
        return None
    return least_squares_slope(late) * 60.0


class Soak:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.work)
        self.work.mkdir(parents=True, exist_ok=True)
        seed = args.seed
        # One stream per kind of decision (see the module's docstring).
        self.actions = random.Random(f"{seed}/actions")
        self.dialog_rng = random.Random(f"{seed}/dialog")
        self.question_rng = random.Random(f"{seed}/question")
        self.files = PictureChooser(Path(args.testdata), self.work, random.Random(f"{seed}/files"))
        self.count = Counters()
        self.failures = []
        self.slopes = []  # (run, duration s, slope KiB/min)
        self.quiet = []  # ("RSS" or "heap", run, start s, end s, slope KiB/min)
        self.display = None
        self.process = None
        self.run_log = None
        self.main_window = None
        self.deadline = time.monotonic() + args.minutes * 60.0
        self.memory = MemoryWatch()
        self.held = set()
        steady = args.steady_seconds if args.steady_seconds is not None else min(STEADY_SECONDS, args.minutes * 30.0)
        self.steady_from = self.deadline - min(steady, args.minutes * 60.0)
        self.steady_started = None  # seconds into the current run at which its steady stretch began
        self.steady = []  # ("RSS" or "heap", run, start s, end s, slope KiB/min, growth KiB)

    def in_steady_phase(self):
        return time.monotonic() >= self.steady_from

    # ---- the program ----

    def environment(self):
        env = dict(self.display.env)
        env.pop("QT_QPA_PLATFORM", None)
        asan = ["detect_leaks=1", "halt_on_error=1", "abort_on_error=0", "detect_stack_use_after_return=1",
                # Freed memory waits in the quarantine before reuse; at the default 256 MiB the resident size of a
                # run climbs for many minutes. A small one fills within the first minute, so a slope after it
                # shows the program's own growth.
                f"quarantine_size_mb={ASAN_QUARANTINE_MIB}", "malloc_context_size=20"]
        env["ASAN_OPTIONS"] = ":".join(asan)
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        lsan = ["print_suppressions=0"]
        if self.args.suppressions:
            lsan.append(f"suppressions={self.args.suppressions}")
        env["LSAN_OPTIONS"] = ":".join(lsan)
        return env

    def start_program(self):
        self.count.runs += 1
        run = self.count.runs
        self.run_log_path = self.work / f"run-{run:03d}.log"
        self.run_log = open(self.run_log_path, "w", encoding="utf-8")
        launcher = [word.replace("{run}", str(run)) for word in shlex.split(self.args.launcher)]
        self.process = subprocess.Popen(launcher + [self.args.program], env=self.environment(), stdout=self.run_log,
                                        stderr=subprocess.STDOUT, cwd=self.work, start_new_session=True)
        self.run_started = time.monotonic()
        self.steady_started = None
        self.memory.follow(self.process.pid)
        self.main_window = None
        log(f"run {run}: started pid {self.process.pid}")

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def check_alive(self):
        if not self.alive():
            raise RunEnded()

    def finish_run(self, expected_end, expect_exit=True):
        """Waits for the program to end after an input that should end it, and judges the run."""
        code = self.wait_exit(EXIT_DEADLINE)
        samples, heap, marks = self.memory.take_samples()
        self.run_log.close()
        run = self.count.runs
        duration = time.monotonic() - self.run_started
        slope = slope_kib_per_minute(samples)
        if slope is not None:
            self.slopes.append((run, duration, slope))
        for kind, series in (("RSS", samples), ("heap", heap)):
            self.quiet.extend((kind, run, *stretch) for stretch in quiet_slopes(series, marks))
            if self.steady_started is not None:
                stretch = steady_slope(series, self.steady_started)
                if stretch is not None:
                    self.steady.append((kind, run, *stretch))
        self.steady_started = None
        report = self.run_log_path.read_text(errors="replace")
        problems = []
        if code is None:
            problems.append(f"still running {EXIT_DEADLINE:.0f} s after {expected_end}")
            self.kill_program()
        elif code != 0:
            problems.append(f"exit code {code} after {expected_end}")
        elif not expect_exit:
            problems.append(f"ended unexpectedly during {expected_end}")
        if SANITIZER_PATTERNS.search(report):
            problems.append("sanitizer report")
        if SPRITE_SYSTEM_FAILURE in report:
            problems.append("the program could not start its screen")
        self.count.exits[expected_end] = self.count.exits.get(expected_end, 0) + 1
        slope_text = f", RSS slope {slope:+.0f} KiB/min" if slope is not None else ""
        if samples:
            settled = next((rss for t, rss in samples if t >= RSS_SETTLE_SECONDS), None)
            settled_text = f" at 1 min {settled / 1024:.1f} MiB," if settled is not None else ""
            slope_text += f", RSS{settled_text} last {samples[-1][1] / 1024:.1f} MiB"
        log(f"run {run}: ended ({expected_end}), code {code}, {duration:.0f} s{slope_text}")
        self.process = None
        self.release_everything()
        if problems:
            self.fail(f"run {run}: " + "; ".join(problems) + f" (log: {self.run_log_path})")

    def abandon_run(self, fault):
        """Ends a run that went wrong (a hang, a window that never came) and keeps what its log says."""
        self.display.save_screenshot(self.work / f"fault-run-{self.count.runs:03d}.png")
        self.release_everything()
        self.kill_program()
        self.memory.take_samples()
        self.process = None
        if self.run_log is not None and not self.run_log.closed:
            self.run_log.close()
        self.count.exits["killed after a fault"] = self.count.exits.get("killed after a fault", 0) + 1
        report = self.run_log_path.read_text(errors="replace")
        extra = "; sanitizer report" if SANITIZER_PATTERNS.search(report) else ""
        self.fail(f"run {self.count.runs}: {fault}{extra} (log: {self.run_log_path})")

    def wait_exit(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill_program(self):
        if self.alive():
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def fail(self, message):
        log(f"FAULT: {message}")
        self.failures.append(message)
        if len(self.failures) >= MAX_FAILURES:
            raise SoakFailure("too many faults, stopping")

    # ---- input ----

    def tap(self, key):
        self.display.key(key)
        self.count.inputs += 1
        self.count.key_taps += 1

    def key_down(self, key):
        self.display.key_down(key)
        self.held.add(("key", key))
        self.count.inputs += 1
        self.count.key_holds += 1

    def key_up(self, key):
        self.display.key_up(key)
        self.held.discard(("key", key))

    def mouse_down(self, button):
        self.display.mouse_down(button)
        self.held.add(("button", button))
        self.count.inputs += 1

    def mouse_up(self, button):
        self.display.mouse_up(button)
        self.held.discard(("button", button))

    def release_everything(self):
        for kind, what in sorted(self.held):
            (self.display.key_up if kind == "key" else self.display.mouse_up)(what)
        self.held.clear()

    def find_main_window(self):
        if self.main_window is None:
            found = self.display.windows(MAIN_TITLE)
            self.main_window = found[0] if found else None
        return self.main_window

    def focus_main(self):
        window = self.find_main_window()
        if window is not None:
            self.display.try_focus(window)
        return window

    def sleep(self, seconds):
        """Sleeps in small steps, noticing the end of the program."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.check_alive()
            time.sleep(min(0.05, max(0.0, end - time.monotonic())))

    # ---- modal windows ----

    def pending_modal(self):
        return self.display.any_window(DIALOG_TITLE, QUESTION_TITLE, COLOURS_TITLE)

    def wait_for_window(self, title, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = self.display.windows(title)
            if found:
                return found[0]
            if not self.alive():
                return None
            time.sleep(0.1)
        return None

    def wait_window_gone(self, window, title, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if window not in self.display.windows(title):
                return True
            time.sleep(0.1)
        return False

    def handle_modal(self, title, window, first_load=False):
        """Answers whatever modal window is up. Returns when the main loop runs again; raises RunEnded when the
        answer ended the program (after judging the run)."""
        if title == DIALOG_TITLE:
            self.answer_dialog(window, first_load)
        elif title == QUESTION_TITLE:
            self.answer_question(window)
        elif title == COLOURS_TITLE:
            self.answer_colour_limit(window)

    def answer_colour_limit(self, window):
        self.count.files_too_many_colours += 1
        log(f"run {self.count.runs}: more than 36 colours")
        self.display.try_focus(window)
        self.tap("Escape")  # declines the reduction: the program ends
        self.finish_run("more than 36 colours, reduction declined")
        raise RunEnded()

    def answer_question(self, window):
        yes = self.question_rng.random() < 0.1 and not self.in_steady_phase()
        key = self.question_rng.choice(["Return", "y"] if yes else ["n", "Escape"])
        self.display.try_focus(window)
        self.tap(key)
        if yes:
            self.count.questions_yes += 1
            self.finish_run("Yes to the quit question")
            raise RunEnded()
        self.count.questions_no += 1
        if not self.wait_window_gone(window, QUESTION_TITLE, DIALOG_CLOSE_DEADLINE):
            raise SoakFailure("the quit question stayed open after No")

    def answer_dialog(self, window, first_load):
        if first_load:
            self.count.dialogs_first += 1
        else:
            self.count.dialogs_reload += 1
        cancel = self.dialog_rng.random() < (0.08 if first_load else 0.2)
        if self.in_steady_phase() and not first_load:
            cancel = True
        self.display.try_focus(window)
        if cancel:
            self.count.dialogs_cancelled += 1
            self.tap("Escape")
            if first_load:
                self.finish_run("start-up dialog cancelled")
                raise RunEnded()
            if not self.wait_window_gone(window, DIALOG_TITLE, DIALOG_CLOSE_DEADLINE):
                raise SoakFailure("the dialog stayed open after Escape")
            return
        kind, path = self.files.pick(allow_many=not self.in_steady_phase())
        marker = f"soak-marker-{self.count.runs}-{self.count.inputs}"
        self.display.own_clipboard(marker)
        self.display.try_focus(window)
        # Inputs sent before the dialog showed may have moved its focus: Alt+N is the file name field's mnemonic.
        self.display.key("alt+n", "ctrl+a")
        self.display.type(str(path), delay_ms=4)
        self.count.inputs += 1
        self.count.typed_chars += len(str(path))
        self.memory.mark()
        self.tap("Return")
        # A completion popup can take the first Return; the dialog closes on the next one.
        for retry in range(4):
            if self.wait_window_gone(window, DIALOG_TITLE, 2.0):
                break
            self.check_alive()
            if retry == 3:
                raise SoakFailure(f"the dialog did not take the typed path {path}")
            self.display.try_focus(window)
            self.tap("Return")
        self.judge_load(kind, path)

    def judge_load(self, kind, path):
        """After the dialog closed: the colour box ends the run; otherwise, once the main loop answers the
        probe again, a taken clipboard means loaded and an untouched one refused."""
        end = time.monotonic() + LOAD_DEADLINE
        while True:
            if not self.alive():
                self.finish_run(f"loading {kind} file {path}", expect_exit=False)
                raise RunEnded()
            window = self.display.windows(COLOURS_TITLE)
            if window:
                self.answer_colour_limit(window[0])
            # Two answered probes in a row: one change of the strip alone was once seen while the census still ran.
            if self.probe(quick=True) and self.probe(quick=True):
                break
            if time.monotonic() > end:
                raise SoakFailure(f"no frame for {LOAD_DEADLINE:.0f} s after choosing {path}")
        if self.display.clipboard_taken():
            text = self.display.clipboard_text(timeout=CLIPBOARD_DEADLINE)
            if not text.startswith(PALETTE_LINE_START):
                self.fail(f"after loading {path} the clipboard holds {text[:40]!r}, not the palette line")
            self.count.files_loaded += 1
            outcome = "loaded"
        else:
            self.count.files_refused += 1
            outcome = "refused"
        self.display.release_clipboard()
        self.memory.mark()
        log(f"run {self.count.runs}: {kind} file {outcome}: {path}")

    # ---- liveness ----

    def probe(self, quick=False):
        """Left Shift changes the status text in the next frame: proves that frames still run. Returns False
        when a modal window came up instead (or, quick, when nothing changed yet)."""
        window = self.find_main_window()
        if window is None:
            return False
        # Left Shift does nothing while a resize lasts, and a resize ends only at a frame with none of the mode
        # keys down: let such a frame pass (past the longest pause a refresh takes) before pressing it.
        self.release_everything()
        self.focus_main()
        self.sleep(PROBE_SETTLE_SECONDS)
        before = None
        for _ in range(3):
            # A grab can fail while windows come and go; only two real pictures may be compared.
            before = self.display.region_digest(window, STATUS_STRIP)
            if before is not None:
                break
        if before is None:
            return False
        self.key_down("Shift_L")
        try:
            end = time.monotonic() + (2.0 if quick else PROBE_DEADLINE)
            while time.monotonic() < end:
                self.check_alive()
                if self.pending_modal()[0] is not None:
                    return False
                after = self.display.region_digest(window, STATUS_STRIP)
                if after is not None and after != before:
                    self.count.probes_ok += 1
                    return True
                time.sleep(0.1)
        finally:
            self.key_up("Shift_L")
        if quick:
            return False
        raise SoakFailure(f"no frame for {PROBE_DEADLINE:.0f} s: the status bar did not change after Left Shift")

    # ---- one run ----

    def start_run(self):
        self.start_program()
        window = self.wait_for_window(DIALOG_TITLE, START_DEADLINE)
        if window is None:
            if not self.alive():
                self.finish_run("start-up", expect_exit=False)
                raise RunEnded()
            raise SoakFailure(f"no file dialog {START_DEADLINE:.0f} s after start")
        self.handle_modal(DIALOG_TITLE, window, first_load=True)
        if self.find_main_window() is None:
            raise SoakFailure("no main window after the start-up load")

    def random_action(self):
        rng = self.actions
        roll = rng.random()
        if roll < 0.0008 and not self.in_steady_phase():
            # Escape in a dialog that an earlier input opened would only close the dialog.
            self.sleep(0.3)
            title, modal = self.pending_modal()
            if title is not None:
                self.handle_modal(title, modal)
            self.end_with_escape("Escape")
            raise RunEnded()
        window = self.focus_main()
        steady = self.in_steady_phase()
        keys = [key for key in PROGRAM_KEYS if not (steady and key in KEEPING_KEYS)]
        if roll < 0.40:
            self.tap(rng.choice(keys))
        elif roll < 0.50:
            self.tap(rng.choice(OTHER_KEYS))
        elif roll < 0.62:
            key = rng.choice(keys)
            self.key_down(key)
            try:
                self.sleep(rng.uniform(0.05, 2.0))
            finally:
                self.key_up(key)
        elif roll < 0.70:
            # Resize gesture: X held while arrows are pressed.
            self.key_down("x")
            try:
                for _ in range(rng.randint(1, 6)):
                    self.tap(rng.choice(ARROWS))
                    self.sleep(rng.uniform(0.0, 0.2))
            finally:
                self.key_up("x")
        elif roll < 0.78:
            notches = rng.randint(1, 4)
            button = rng.choice([4, 5])
            right = rng.random() < 0.4
            self.display.move_mouse(rng.randint(20, 1100), rng.randint(20, 600), window)
            if right:
                self.mouse_down(3)
            try:
                for _ in range(notches):
                    self.display.click_here(button)
                    self.count.inputs += 1
                    self.count.wheel_notches += 1
            finally:
                if right:
                    self.mouse_up(3)
        elif roll < 0.86:
            name = rng.choice([name for name in BUTTON_CENTRES if not (steady and name in KEEPING_BUTTONS)])
            x, y = BUTTON_CENTRES[name]
            self.display.click(window, x, y)
            self.count.inputs += 1
            self.count.clicks += 1
        elif roll < 0.875:
            self.both_buttons(window)
        elif roll < 0.915:
            for _ in range(rng.randint(1, 6)):
                self.tap("Tab")
            if rng.random() < 0.3:
                self.tap("shift+Tab")
            self.tap("space")
            # Space on the hidden "Load Image" button opens the dialog: let the main loop find it.
            self.wait_for_window(DIALOG_TITLE, 0.5)
        elif roll < 0.96:
            x = rng.randint(SCREEN_RECT[0], SCREEN_RECT[0] + SCREEN_RECT[2] - 1)
            y = rng.randint(SCREEN_RECT[1], SCREEN_RECT[1] + SCREEN_RECT[3] - 1)
            self.display.click(window, x, y, rng.choice([1, 2, 3]))
            self.count.inputs += 1
            self.count.clicks += 1
        else:
            self.sleep(rng.uniform(0.1, 1.5))

    def end_with_escape(self, label):
        """Keys count only while down at a frame's poll, and a frame may be pausing: hold Escape until the end."""
        self.focus_main()
        self.key_down("Escape")
        try:
            self.wait_exit(EXIT_DEADLINE)
        finally:
            self.key_up("Escape")
        self.finish_run(label)

    def both_buttons(self, window):
        self.count.both_button_presses += 1
        self.display.move_mouse(500, 300, window)
        self.mouse_down(1)
        self.mouse_down(3)
        try:
            # The question comes only while the mouse is captured; otherwise nothing happens.
            question = self.wait_for_window(QUESTION_TITLE, 1.0)
        finally:
            self.mouse_up(3)
            self.mouse_up(1)
        if question is not None:
            self.answer_question(question)

    def main_phase(self):
        next_probe = time.monotonic() + PROBE_INTERVAL
        phase_started = time.monotonic()
        try:
            while time.monotonic() < self.deadline:
                self.check_alive()
                if self.steady_started is None and self.in_steady_phase():
                    self.steady_started = time.monotonic() - self.run_started
                    log(f"run {self.count.runs}: steady stretch begins (no loads, no quitting)")
                title, window = self.pending_modal()
                if title is not None:
                    self.release_everything()
                    self.handle_modal(title, window)
                    continue
                if time.monotonic() >= next_probe:
                    while not self.probe():
                        title, window = self.pending_modal()
                        if title is not None:
                            self.release_everything()
                            self.handle_modal(title, window)
                    next_probe = time.monotonic() + PROBE_INTERVAL
                    continue
                self.random_action()
            # Time is up: end the run the ordinary way.
            self.release_everything()
            title, window = self.pending_modal()
            if title is not None:
                self.handle_modal(title, window)
            self.end_with_escape("Escape at the end of the soak")
        finally:
            self.count.main_loop_seconds += time.monotonic() - phase_started

    def run(self):
        self.server = xdriver.XServer(XVFB_SCREEN, log_path=self.work / "xvfb.log", own_session=True,
                                      timeout=XDOTOOL_DEADLINE, check=False)
        self.display = self.server.display
        self.memory.start()
        log(f"soak: seed {self.args.seed}, {self.args.minutes} min, display {self.server.name}, "
            f"program {self.args.program}")
        try:
            while time.monotonic() < self.deadline:
                try:
                    self.start_run()
                    self.main_phase()
                except RunEnded:
                    if self.process is not None:
                        self.finish_run("an input", expect_exit=False)
                except (SoakFailure, xdriver.ToolTimeout) as fault:
                    if str(fault) == "too many faults, stopping":
                        raise
                    self.abandon_run(fault)
        except SoakFailure as fault:
            log(str(fault))
        except Interrupted as interruption:
            self.failures.append(f"interrupted by {interruption}")
        finally:
            self.release_everything()
            self.kill_program()
            self.memory.stopping.set()
            self.display.release_clipboard()
            self.server.stop()
        self.count.peak_rss_kib, self.count.peak_hwm_kib = self.memory.peak_rss, self.memory.peak_hwm
        return self.summary()

    def summary(self):
        c = self.count
        frames = int(c.main_loop_seconds * FRAMES_PER_SECOND)
        lines = [
            "",
            "==== soak summary ====",
            f"seed {self.args.seed}, planned {self.args.minutes} min",
            f"runs of the program: {c.runs}",
            "ends: " + ", ".join(f"{k}: {v}" for k, v in sorted(c.exits.items())),
            f"time in the main loop: {c.main_loop_seconds:.0f} s, frames at most {frames} "
            f"(estimate: time x {FRAMES_PER_SECOND}; pauses make it fewer)",
            f"inputs sent: {c.inputs} (key taps {c.key_taps}, key holds {c.key_holds}, clicks {c.clicks}, "
            f"wheel notches {c.wheel_notches}, typed paths {c.typed_chars} characters)",
            f"both-button presses: {c.both_button_presses}, quit question Yes {c.questions_yes}, "
            f"No {c.questions_no}",
            f"file dialogs: start-up {c.dialogs_first}, reload {c.dialogs_reload}, cancelled {c.dialogs_cancelled}",
            f"files loaded {c.files_loaded}, refused {c.files_refused}, more than 36 colours "
            f"{c.files_too_many_colours}",
            f"liveness probes passed: {c.probes_ok}",
            f"peak memory: VmRSS {c.peak_rss_kib / 1024:.1f} MiB, VmHWM {c.peak_hwm_kib / 1024:.1f} MiB "
            f"(sanitizer build, ASan quarantine {ASAN_QUARANTINE_MIB} MiB)",
            (f"peak live heap: {self.memory.peak_heap / 1024:.1f} MiB (sampled every {HEAP_SAMPLE_INTERVAL:.0f} s)"
             if self.memory.heap_read else "live heap: not readable (no sanitizer in the program, or no gdb)"),
        ]
        for run, duration, slope in self.slopes:
            lines.append(f"RSS slope after the first minute, loads included, run {run} ({duration:.0f} s): "
                         f"{slope:+.0f} KiB/min")
        if not self.slopes:
            lines.append(f"RSS slope: no run lasted {RSS_SETTLE_SECONDS + RSS_SLOPE_MIN_SPAN:.0f} s, none measured")
        # The live heap is what the program holds; without it (a build without the sanitizer, no gdb) the
        # resident size is all there is to judge.
        judged_kind = "heap" if self.memory.heap_read else "RSS"
        names = {"RSS": "RSS", "heap": "live heap"}
        for kind, run, start, end, slope in self.quiet:
            short = "" if end - start >= QUIET_JUDGED_SPAN else " (too short to judge)"
            lines.append(f"{names[kind]} slope between loads, run {run}, {start:.0f}-{end:.0f} s: "
                         f"{slope:+.0f} KiB/min{short}")
        for kind, run, start, end, slope, growth in self.steady:
            lines.append(f"{names[kind]} in the steady stretch, run {run}, {start:.0f}-{end:.0f} s: "
                         f"{slope:+.0f} KiB/min, {growth:+.0f} KiB in all")
        # Between loads the inputs may save rectangles and append palette lines, which the program keeps by
        # design; the steady stretch leaves those out, so that it is held to the flat heap's own limit.
        if judged_kind == "heap":
            limits = {"steady stretch": self.args.heap_slope_limit, "between loads": self.args.busy_heap_slope_limit}
        else:
            limits = {"steady stretch": self.args.slope_limit, "between loads": self.args.slope_limit}
        groups = {"steady stretch": [entry[:5] for entry in self.steady], "between loads": self.quiet}
        judged = False
        for label, group in groups.items():
            stretches = [item for item in group if item[0] == judged_kind and item[3] - item[2] >= QUIET_JUDGED_SPAN]
            if not stretches:
                continue
            judged = True
            worst = max(stretches, key=lambda item: item[4])
            lines.append(f"judged: {names[judged_kind]} {label}; worst slope over {QUIET_JUDGED_SPAN:.0f} s or more "
                         f"without a load: {worst[4]:+.0f} KiB/min (limit {limits[label]:.0f} KiB/min)")
            if worst[4] > limits[label]:
                self.failures.append(f"memory grows: {names[judged_kind]} of run {worst[1]} at {worst[4]:+.0f} "
                                     f"KiB/min between {worst[2]:.0f} s and {worst[3]:.0f} s, {label}")
        if not judged and self.args.minutes * 60.0 >= 2 * STEADY_SECONDS:
            self.failures.append(f"memory not judged: no stretch of {QUIET_JUDGED_SPAN:.0f} s without a load "
                                 "after the first minute")
        elif not judged:
            lines.append(f"memory not judged: a soak of {self.args.minutes} min has no stretch of "
                         f"{QUIET_JUDGED_SPAN:.0f} s without a load")
        if self.failures:
            lines.append(f"FAULTS ({len(self.failures)}):")
            lines.extend(f"  - {failure}" for failure in self.failures)
            lines.append("soak: FAILED")
        else:
            lines.append("soak: PASSED")
        text = "\n".join(lines)
        print(text, flush=True)
        (self.work / "summary.txt").write_text(text + "\n")
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--work", required=True, help="folder for logs and generated broken files")
    parser.add_argument("--minutes", type=float, default=20.0)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--suppressions", default="", help="LeakSanitizer suppression file")
    parser.add_argument("--slope-limit", type=float, default=1024.0,
                        help="KiB per minute of resident size, judged when the live heap cannot be read")
    parser.add_argument("--heap-slope-limit", type=float, default=32.0,
                        help="KiB per minute of live heap in the steady stretch")
    parser.add_argument("--busy-heap-slope-limit", type=float, default=128.0,
                        help="KiB per minute of live heap between loads, where saves and palette exports add to it")
    parser.add_argument("--steady-seconds", type=float, default=None,
                        help=f"length of the steady stretch at the end (default {STEADY_SECONDS:.0f} s, at most half "
                             "the soak); the whole soak if longer")
    parser.add_argument("--launcher", default="",
                        help="command words put before the program (a profiler); {run} stands for the run's number")
    args = parser.parse_args()
    # The program runs in the work folder; the paths given are the caller's.
    args.program = os.path.abspath(args.program)
    args.testdata = os.path.abspath(args.testdata)
    args.work = os.path.abspath(args.work)
    args.suppressions = os.path.abspath(args.suppressions) if args.suppressions else ""
    for tool in ["Xvfb", "xdotool", "xclip", "import", "gdb"]:
        if shutil.which(tool) is None:
            print(f"soak: {tool} is missing", file=sys.stderr)
            return 2
    # Background jobs start with Ctrl+C ignored, and the X server and the program run in sessions of their own:
    # both signals must reach the cleanup.
    signal.signal(signal.SIGINT, raise_interrupted)
    signal.signal(signal.SIGTERM, raise_interrupted)
    return Soak(args).run()


if __name__ == "__main__":
    sys.exit(main())
