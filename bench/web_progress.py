#!/usr/bin/python3
"""What a long load's progress and Cancel cost in the page (helper of bench/web_progress.sh).

  web_progress.py PAGE PLAIN ROUNDS    PAGE: build/web; PLAIN: the same page built without them
                                       (build/web-build/no-progress, bench/web_no_progress.cpp)

The 1 GiB PNG of the long-load test (16384 x 8192 pixels of 16-bit RGBA, then zeros), loaded at the first dialog
of a fresh visit in each page in turn, in one headless Chromium: from the file chooser's change event to the palette
line's arrival at navigator.clipboard.writeText, as bench/web_targets.py measures a load. With progress the dialog
shows the bytes read and a box the rows decoded, from 300 ms on; without, nothing is shown until the end.
"""

import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "web"))
import test_long_load  # noqa: E402  (the folder is on the path only now)
import web_page  # noqa: E402
import web_targets  # noqa: E402

TARGET = 1.05


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    folders = {"with progress": Path(argv[1]).resolve(), "without": Path(argv[2]).resolve()}
    rounds = int(argv[3])
    work = Path(tempfile.mkdtemp(prefix="clipmill-bench-"))
    picture = work / "long.png"
    test_long_load.write_long_png(picture)
    servers = {name: web_page.Server(folder) for name, folder in folders.items()}
    page = None
    loads = {name: [] for name in folders}
    try:
        page = web_page.Page(servers["with progress"])
        for server in servers.values():
            page.driver.execute_cdp_cmd("Browser.grantPermissions", {
                "origin": server.origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": web_targets.WATCH})
        page.driver.set_script_timeout(web_targets.LOAD_TIMEOUT)
        for round_number in range(rounds + 1):
            for name, server in servers.items():
                page.server = server
                _, load, line = web_targets.page_load(page, picture)
                if not line.startswith("{0,"):
                    raise SystemExit(f"web_progress: the {name} page gave {line!r}")
                if round_number > 0:  # the first round warms the system's caches and the browser
                    loads[name].append(load)
                time.sleep(0.5)
    finally:
        if page is not None:
            page.close()
        for server in servers.values():
            server.close()
        picture.unlink(missing_ok=True)
        work.rmdir()
    shown, plain = statistics.median(loads["with progress"]), statistics.median(loads["without"])
    print("A long load with and without its progress and Cancel, %s" % time.strftime("%Y-%m-%d %H:%M UTC",
                                                                                      time.gmtime()))
    print("1 GiB PNG, 16384 x 8192 pixels; medians of %d rounds, the two pages alternating" % rounds)
    print("  %-34s %10s %10s %7s   %7s  %s" % ("target", "progress", "without", "ratio", "target", "verdict"))
    ratio = shown / plain
    print("  %-34s %10.0f %10.0f %7.3f   <= %.2f  %s" % ("load of the 1 GiB PNG (ms)", shown, plain, ratio, TARGET,
                                                        "met" if ratio <= TARGET else "NOT MET"))
    for name, values in loads.items():
        print("  %-13s %s" % (name, " ".join("%.0f" % v for v in values)))


if __name__ == "__main__":
    main(sys.argv)
