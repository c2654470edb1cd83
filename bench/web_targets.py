#!/usr/bin/python3
"""The browser page against the window program, side by side in one run (helper of bench/web_targets.sh).

  web_targets.py BUILD PAGE RUNS    BUILD: the bench build (its clipmill, bench/picture_side_bench and pictures/);
                                    PAGE: the folder of index.html, its script and its .wasm

Page side: Debian's headless Chromium through Selenium and the DevTools protocol, on the page served from 127.0.0.1,
with the browser's cache off, so that every visit downloads and compiles the page as a first visit does. A script
put in before the page's own (Page.addScriptToEvaluateOnNewDocument) notes, in the page's own clock:
  - when the open-file dialog's element is in the page (a MutationObserver), counted from the navigation's start
    (performance.timeOrigin), so that the browser's own start is not counted;
  - when the dialog's file chooser reports the chosen file (its change event, seen in the capture phase, before the
    page's handler) and when the page hands the palette line to navigator.clipboard.writeText.
The file is chosen through the file chooser as a person would; nothing in the program is changed or called.
Native side: the window program's start-up to its open-file dialog (bench/whole_program.py, on a private Xvfb), and
its whole load of the same file through LoadPicture (bench/picture_side_bench's Load: read, decode, census, symbols,
matching, palette line).
"""

import gzip
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "web"))
import web_page  # noqa: E402  (the folder is on the path only now)
import whole_program  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

FORMATS = ("png", "jpg", "tif")
STEM = "p36_16mp"
LOAD_TARGET = 2.0
SIZE_LIMIT = 1.5 * 1024 * 1024
LOAD_TIMEOUT = 300.0
# Nobody chooses a file within a second of the dialog's appearance; meanwhile the browser finishes what it does
# after a page has started (compiling the .wasm's busy functions further, among others), as it would for a person.
CHOICE_PAUSE = 1.0

# Notes the moments in the page's clock; keeps every text the page puts on the clipboard.
WATCH = """
(() => {
  const marks = {dialog: null, dialogFrame: null, chosen: null, copied: null, texts: []};
  window.clipmillBench = marks;
  new MutationObserver((records, observer) => {
    const box = document.querySelector(".overlay [role=dialog]");
    if (box && box.getAttribute("aria-label") === %s) {
      marks.dialog = performance.now();
      requestAnimationFrame(() => { marks.dialogFrame = performance.now(); });
      observer.disconnect();
    }
  }).observe(document, {childList: true, subtree: true});
  document.addEventListener("change", (event) => {
    if (marks.chosen === null && event.target.type === "file") {
      marks.chosen = performance.now();
    }
  }, true);
  const clipboard = navigator.clipboard;
  if (!clipboard) {
    return;  // a page that is not a secure context, such as about:blank
  }
  const write = clipboard.writeText.bind(clipboard);
  clipboard.writeText = (text) => {
    if (marks.copied === null) {
      marks.copied = performance.now();
    }
    marks.texts.push(text);
    return write(text);
  };
})();
""" % json.dumps(whole_program.DIALOG_TITLE)


def marks(page):
    return page.js("return window.clipmillBench || null;")


def visit(page):
    """Navigates to the page afresh and waits for the dialog; its moment, in ms from the navigation's start."""
    page.driver.get("about:blank")
    page.driver.get(page.server.origin + "/")
    return web_page.wait_for(lambda: (marks(page) or {}).get("dialog"), "the open-file dialog")


def arrivals(page):
    """When the page's own files were in, in ms from the navigation's start: {name: responseEnd}."""
    return page.js("const ends = {}; for (const e of performance.getEntriesByType('navigation')"
                   ".concat(performance.getEntriesByType('resource'))) {"
                   " ends[e.name.split('/').pop() || 'index.html'] = e.responseEnd; } return ends;")


def page_load(page, picture):
    """A fresh visit, then `picture` chosen in the dialog: (ms to the dialog, ms from the choice to the palette
    line on the clipboard, that line)."""
    dialog = visit(page)
    time.sleep(CHOICE_PAUSE)
    page.driver.find_element(By.CSS_SELECTOR, ".overlay input[type=file]").send_keys(str(picture))

    def loaded():
        now = marks(page)
        if now and now["copied"] is not None:
            return now
        if page.box() in ("Information", "Error") or page.ended():
            raise web_page.Failure("%s was not loaded: %s" % (picture.name, page.box() or "the program ended"))
        return None

    done = web_page.wait_for(loaded, "the palette line on the clipboard", LOAD_TIMEOUT)
    if done["chosen"] is None:
        raise web_page.Failure("the file chooser's change was not seen")
    return dialog, done["copied"] - done["chosen"], done["texts"][0]


def page_downloads(page):
    """The page's own URL and every resource it fetched, as the browser lists them."""
    return page.js("return [location.href].concat(performance.getEntriesByType('resource').map((e) => e.name));")


def gzip_size(path):
    return len(gzip.compress(path.read_bytes(), compresslevel=6, mtime=0))


def native_loads(build):
    """{format: (median wall ms, median CPU ms, wall ms's standard deviation)} of LoadPicture on the 16-Mpixel
    pictures, over picture_side_bench's repetitions."""
    out = Path(build) / "web_targets_native.json"
    bench = Path(build) / "bench" / "picture_side_bench"
    pattern = "^Load/(%s)/%s/" % ("|".join(FORMATS), STEM)
    done = subprocess.run([str(bench), "--benchmark_filter=" + pattern, "--benchmark_out=%s" % out,
                           "--benchmark_out_format=json"],
                          env={**os.environ, "CLIPMILL_BENCH_PICTURES": str(Path(build) / "pictures")},
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("web_targets: %s failed:\n%s%s" % (bench, done.stdout, done.stderr))
    with open(out) as f:
        runs = json.load(f)["benchmarks"]
    found = {}
    for run in runs:
        kind, fmt, stem = run["run_name"].split("/")[:3]
        if kind == "Load" and stem == STEM and not run.get("error_occurred"):
            found.setdefault(fmt, {})[run.get("aggregate_name")] = run
    return {fmt: (r["median"]["real_time"], r["median"]["cpu_time"], r["stddev"]["real_time"],
                  r["median"]["repetitions"]) for fmt, r in found.items()}


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def row(what, page, native, target, unit="ms"):
    ratio = page / native
    return "  %-34s %10.1f %10.1f %7.2f   <= %.2f  %s" % (what + " (" + unit + ")", page, native, ratio, target,
                                                          "met" if ratio <= target else "NOT MET")


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    build, folder, runs = Path(argv[1]).resolve(), Path(argv[2]).resolve(), int(argv[3])
    pictures = {fmt: build / "pictures" / ("%s.%s" % (STEM, fmt)) for fmt in FORMATS}
    print("Machine: %d cores, load average %s at the start" % (len(os.sched_getaffinity(0)), loadavg()), flush=True)

    server = web_page.Server(folder)
    page = None
    try:
        page = web_page.Page(server)
        version = page.driver.capabilities.get("browserVersion", "?")
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        # A first visit: the page's service worker, which keeps its files for later visits, is passed by.
        page.driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        visit(page)  # unrecorded: the server's and the system's caches warm, as the native side's first round does
        downloads = page_downloads(page)
        dialogs, frames, loads, lines, received = [], [], {fmt: [] for fmt in FORMATS}, {}, {}
        native_start, native_rounds = [], {fmt: [] for fmt in FORMATS}
        # Each round measures the page and then the window program, so that a slower or faster spell of a shared
        # machine falls on both sides alike rather than on a block of one side's runs; within a round the formats
        # alternate.
        for _ in range(runs):
            for fmt in FORMATS:
                dialog, load, line = page_load(page, pictures[fmt])
                for name, end in arrivals(page).items():
                    received.setdefault(name, []).append(end)
                dialogs.append(dialog)
                frames.append(marks(page)["dialogFrame"] or dialog)
                loads[fmt].append(load)
                lines.setdefault(fmt, line)
            native_start += whole_program.clipmill_startup(str(build), 1)
            native_round = native_loads(build)
            if set(native_round) != set(FORMATS):
                raise SystemExit("web_targets: picture_side_bench loaded only %s" % ", ".join(sorted(native_round)))
            for fmt, measured in native_round.items():
                native_rounds[fmt].append(measured)
    finally:
        if page is not None:
            page.close()
        server.close()

    # Per format: the median over the rounds of each round's median wall and CPU time, and the repetitions in a round.
    native_load = {fmt: (statistics.median(r[0] for r in rounds), statistics.median(r[1] for r in rounds),
                         rounds[0][3]) for fmt, rounds in native_rounds.items()}

    served = {}
    for url in downloads:
        name = url.split("?")[0].rsplit("/", 1)[-1] or "index.html"
        served[name] = folder / name
    missing = [name for name, path in served.items() if not path.is_file()]
    if missing:
        raise SystemExit("web_targets: the page fetched what build/web/ does not hold: %s" % ", ".join(missing))
    packed = {name: gzip_size(path) for name, path in served.items()}
    unfetched = sorted(p.name for p in folder.iterdir() if p.name not in served)

    print("Browser page against the window program, %s" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))
    print("Page: %s, headless Chromium %s (Selenium + DevTools), served from 127.0.0.1 with the browser's cache off;"
          % (folder, version))
    print("native: %s/clipmill on a private Xvfb, %s/bench/picture_side_bench." % (build, build))
    print("Medians over %d rounds, each the page's run of each format (fresh visits of one browser, formats" % runs)
    print("alternating), then one native start-up and the native loads (%d repetitions each)." % native_load["png"][2])
    print()
    print("  %-34s %10s %10s %7s   %7s  %s" % ("target", "page", "native", "ratio", "target", "verdict"))
    for fmt in FORMATS:
        print(row("load %s.%s" % (STEM, fmt), statistics.median(loads[fmt]), native_load[fmt][0], LOAD_TARGET))
    # No target: the browser's own fetch and compile of the page take as long as the whole native start.
    dialog_page, dialog_native = statistics.median(dialogs), statistics.median(native_start)
    print("  %-34s %10.1f %10.1f %7.2f   %7s  %s" % ("navigation to the dialog (ms)", dialog_page, dialog_native,
                                                    dialog_page / dialog_native, "none", "figure only"))
    total = sum(packed.values())
    print("  %-34s %10.2f %10.2f %7.2f   <= %.2f  %s" % ("page downloads, gzip -6 (MiB)", total / 1048576,
                                                        SIZE_LIMIT / 1048576, total / SIZE_LIMIT, 1.0,
                                                        "met" if total <= SIZE_LIMIT else "NOT MET"))
    print()
    print("What each side measures:")
    print("  load, page: from the file chooser's change event (the file chosen, %.0f s after the dialog appeared)"
          % CHOICE_PAUSE)
    print("    to the page's call of navigator.clipboard.writeText with the palette line: the file read into the")
    print("    page, the dialog closed, then the program's read, decode, census, symbols, matching and palette line.")
    print("  load, native: LoadPicture through the fake backend, from the dialog's answer to the palette line on its")
    print("    clipboard: read, decode, census, symbols, matching, palette line (wall time; CPU beside it below).")
    print("  dialog, page: from the navigation's start (performance.timeOrigin) to the dialog's element in the page:")
    print("    the page's HTML, script and .wasm fetched, compiled and started, the program up to its dialog.")
    print("  dialog, native: from the program's launch to its dialog's window mapped on Xvfb.")
    print("  downloads: every file the page fetched (the browser's own list), each compressed with gzip -6.")
    print()
    print("Runs (ms):")
    for fmt in FORMATS:
        print("  load %-4s page   %s" % (fmt, " ".join("%.0f" % v for v in loads[fmt])))
        print("  load %-4s native %s (each round's median); median CPU %.0f" % (
            fmt, " ".join("%.0f" % r[0] for r in native_rounds[fmt]), native_load[fmt][1]))
    print("  dialog page   %s" % " ".join("%.0f" % v for v in dialogs))
    print("  dialog page, first frame after it: median %.0f" % statistics.median(frames))
    print("  dialog page, each file received by then (median): %s" % ", ".join(
        "%s %.0f" % (name, statistics.median(ends)) for name, ends in sorted(received.items(), key=lambda i: i[1])))
    print("  dialog native %s" % " ".join("%.0f" % v for v in native_start))
    print("Downloads: %s%s" % (", ".join("%s %d bytes (gzip %d)" % (name, path.stat().st_size, packed[name])
                                         for name, path in served.items()),
                               "; not fetched: " + ", ".join(unfetched) if unfetched else ""))
    if len({lines[fmt] for fmt in ("png", "tif")}) != 1:
        print("NOTE: the PNG and the TIFF, the same pixels, gave different palette lines")
    print("Machine load average at the end: %s" % loadavg())


if __name__ == "__main__":
    main(sys.argv)
