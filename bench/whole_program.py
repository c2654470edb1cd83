#!/usr/bin/python3
"""Helper of bench/picture_load.sh and bench/whole_program.sh.

  pictures DIR                      makes the 36-colour test pictures (missing ones only)
  picture-table BENCH_JSON HF_DIR [HUGE_JSON]
                                    prints the picture-load table: load vs bare decode vs ImageMagick
  measure BUILD RUNS SECONDS PIC    on a private Xvfb at 60 Hz: start-up to the first window and RSS, then idle CPU,
                                    each for clipmill against the toolkit floor

The X parts use the shared driver (tests/harness/xdriver.py), which watches windows appear through libX11, so
that a window's appearance is seen within a millisecond rather than at xdotool's half-second polling.
"""

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "harness"))
import layout  # noqa: E402  (the harness folder is on the path only now)
import xdriver  # noqa: E402

# ---------------------------------------------------------------------------------------------- pictures

# 36 distinct colours: red in 4 steps, green and blue in 3.
PALETTE = [bytes(((i % 4) * 85, ((i // 4) % 3) * 127, (i // 12) * 127)) for i in range(36)]
CELL = 32
PERIOD = CELL * 36  # the pattern repeats every 1152 pixels both ways
SIZES = {"1mp": (1000, 1000), "16mp": (4000, 4000), "64mp": (8000, 8000)}
IDLE_PICTURE = ("idle_384x256", 384, 256)

# ImageMagick writes every format from the same pixels; the options keep 8-bit true colour throughout.
FORMATS = {
    "png": ["-define", "png:color-type=2", "-depth", "8"],
    "jpg": ["-quality", "90"],
    "tif": ["-type", "TrueColor", "-depth", "8", "-compress", "LZW"],
    "bmp": ["-type", "TrueColor"],
    "tga": ["-type", "TrueColor", "-compress", "None"],
}
# Named outright: the files are written under a temporary name whose extension says nothing.
FORMAT_PREFIX = {"png": "PNG:", "jpg": "JPEG:", "tif": "TIFF:", "bmp": "BMP3:", "tga": "TGA:"}


def colour_index(x, y):
    """A sheet of 32x32 cells, each a blob of blocky colours on a per-cell background: runs of 1 to 32 pixels."""
    cx, cy = x // CELL, y // CELL
    lx, ly = x % CELL - CELL // 2, y % CELL - CELL // 2
    if lx * lx + 2 * ly * ly < 150:
        return (cx * 5 + cy * 7 + (x % CELL) // 4 + (y % CELL) // 8) % 36
    return (cx + cy) % 36


def pattern_rows(width, height):
    templates = []
    for y in range(min(height, PERIOD)):
        row = b"".join(PALETTE[colour_index(x, y)] for x in range(PERIOD))
        repeats = -(-width // PERIOD)
        templates.append((row * repeats)[: width * 3])
    for y in range(height):
        yield templates[y % PERIOD]


def write_ppm(path, width, height):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in pattern_rows(width, height):
            f.write(row)


def convert(source, target, fmt):
    subprocess.run(["/usr/bin/convert", source] + FORMATS[fmt] + [FORMAT_PREFIX[fmt] + target], check=True)


def make_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    wanted = [("p36_" + name, w, h) for name, (w, h) in SIZES.items()] + [IDLE_PICTURE]
    for stem, width, height in wanted:
        formats = ["png"] if stem == IDLE_PICTURE[0] else list(FORMATS)
        missing = [f for f in formats if not os.path.exists(os.path.join(folder, stem + "." + f))]
        if not missing:
            continue
        ppm = os.path.join(folder, stem + ".ppm")
        print("making %s (%dx%d): %s" % (stem, width, height, " ".join(missing)), flush=True)
        write_ppm(ppm, width, height)
        for fmt in missing:
            target = os.path.join(folder, stem + "." + fmt)
            convert(ppm, target + ".part", fmt)
            os.replace(target + ".part", target)
        os.remove(ppm)


# ----------------------------------------------------------------------------------------- picture table


def ratio(a, b):
    return "%.2f" % (a / b) if a and b else "-"


def show(value):
    return "%9.1f" % value if value is not None else "%9s" % "-"


def bench_medians(path):
    """{(kind, format, stem): median run} from a Google Benchmark JSON file; times in milliseconds, as registered."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {tuple(run["run_name"].split("/")[:3]): run for run in runs
            if run.get("aggregate_name") == "median" and not run.get("error_occurred")}


def picture_table(bench_json, hyperfine_dir, huge_json=None):
    """Medians of the in-process benchmark beside ImageMagick's whole-command time, per picture: once in wall
    time, once in CPU time, which other work on the machine disturbs less."""
    medians = bench_medians(bench_json)
    ms = {"wall": {key: run["real_time"] for key, run in medians.items()},
          "cpu": {key: run["cpu_time"] for key, run in medians.items()}}
    colours = {(fmt, stem): int(run["colours"]) for (kind, fmt, stem), run in medians.items()
               if kind == "Load" and "colours" in run}
    im_colours = {}
    counts = os.path.join(hyperfine_dir, "colours.tsv")
    if os.path.exists(counts):
        with open(counts) as f:
            im_colours = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    im = {"wall": {}, "cpu": {}}
    for fmt in FORMATS:
        for size in SIZES:
            path = os.path.join(hyperfine_dir, "p36_%s_%s.json" % (size, fmt))
            if os.path.exists(path):
                with open(path) as f:
                    result = json.load(f)["results"][0]
                im["wall"][(fmt, size)] = statistics.median(result["times"]) * 1000
                im["cpu"][(fmt, size)] = (result["user"] + result["system"]) * 1000  # hyperfine gives means

    lines = [
        "Picture load (Load = read + decode + census + symbols + matching + palette line, through LoadPicture with",
        "the fake backend; Decode = read + DecodePicture; Floor = the bare library decode (libpng, libjpeg-turbo,",
        "libtiff's RGBA reader); for BMP and TGA the file read and its pixels widened into fresh memory; IM =",
        "`identify -format %k FILE` as a whole command, ImageMagick 6 Q16 with its default threads and raised",
        "resource limits). Median ms of 3",
        "repetitions in-process, of 10/5/2 runs for IM (CPU: mean). colours: our census, then ImageMagick's.",
    ]
    for metric in ("wall", "cpu"):
        lines += ["", "%s time:" % ("Wall" if metric == "wall" else "CPU (user + sys)"),
                  "%-4s %-5s %9s %9s %9s %9s %9s %9s %9s %8s %8s" % (
                      "fmt", "size", "Load", "Decode", "Floor", "IM", "Load/Flr", "Load/Dec", "IM/Load", "colours",
                      "IM")]
        for fmt in FORMATS:
            for size in SIZES:
                stem = "p36_" + size
                load, dec, floor = (ms[metric].get((k, fmt, stem)) for k in ("Load", "Decode", "Floor"))
                magick = im[metric].get((fmt, size))
                if load is None and magick is None:
                    continue
                lines.append("%-4s %-5s %s %s %s %s %9s %9s %9s %8s %8s" % (
                    fmt, size, show(load), show(dec), show(floor), show(magick), ratio(load, floor), ratio(load, dec),
                    ratio(magick, load), colours.get((fmt, stem), "-"), im_colours.get("%s.%s" % (stem, fmt), "-")))
    huge = bench_medians(huge_json) if huge_json and os.path.exists(huge_json) else {}
    lines += ["", "Growth with size, Load CPU ms per megapixel (flat = linear)%s:" % (
        "; in brackets with transparent huge pages for large blocks (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), "
        "which shows how much of it is the first touch of fresh memory" if huge else "")]
    for fmt in FORMATS:
        per_mp = []
        for size, (w, h) in SIZES.items():
            stem = "p36_" + size
            load = ms["cpu"].get(("Load", fmt, stem))
            text = "%s %s" % (size, "%.2f" % (load / (w * h / 1e6)) if load else "-")
            if ("Load", fmt, stem) in huge:
                text += " [%.2f]" % (huge[("Load", fmt, stem)]["cpu_time"] / (w * h / 1e6))
            per_mp.append(text)
        lines.append("  %-4s %s" % (fmt, ", ".join(per_mp)))
    print("\n".join(lines))


# --------------------------------------------------------------------------------------- whole program

DIALOG_TITLE = layout.DIALOG_TITLE
FLOOR_TITLE = layout.FLOOR_TITLE
FLOOR_DIALOG_TITLE = layout.FLOOR_DIALOG_TITLE
XVFB_SCREEN = "1920x1080x24"
START_TIMEOUT = 30.0
TICKS = os.sysconf("SC_CLK_TCK")


def programs(build, with_dialog=False):
    """(name, command, title of the window whose appearance counts)."""
    build = os.path.abspath(build)
    chosen = [("clipmill", [os.path.join(build, "clipmill")], DIALOG_TITLE),
              ("floor", [os.path.join(build, "qt_floor")], FLOOR_TITLE)]
    if with_dialog:
        chosen.append(("floor+dialog", [os.path.join(build, "qt_floor"), "--with-dialog"], FLOOR_DIALOG_TITLE))
    return chosen


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime: fields 14 and 15 of the whole line


def launch(command, workdir):
    return subprocess.Popen(command, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def startup_runs(build, runs, candidates):
    """{name: [ms]}, {name: [MiB]}, {name: [CPU ms]}: each candidate's start-up to its window, resident memory and CPU
    used by then, `runs` times; the X server is the one DISPLAY names."""
    display = xdriver.MapWatcher()
    workdir = os.path.join(build, "run")
    os.makedirs(workdir, exist_ok=True)
    times = {name: [] for name, _, _ in candidates}
    rss = {name: [] for name, _, _ in candidates}
    cpu = {name: [] for name, _, _ in candidates}
    # One unrecorded round warms the page cache and the font cache; the order alternates against drift.
    for run in range(runs + 1):
        order = candidates if run % 2 == 0 else list(reversed(candidates))
        for name, command, title in order:
            display.drain()
            t0 = time.monotonic()
            process = launch(command, workdir)
            try:
                seen = display.wait_mapped(title, START_TIMEOUT)
                if seen is None:
                    raise SystemExit("%s: no window '%s' within %.0f s" % (name, title, START_TIMEOUT))
                memory = rss_kib(process.pid)
                used = cpu_ticks(process.pid)
            finally:
                xdriver.stop_process(process, 5)
            if run > 0:
                times[name].append((seen[0] - t0) * 1000)
                rss[name].append(memory / 1024)
                cpu[name].append(used * 1000 / TICKS)
            time.sleep(0.3)
    return times, rss, cpu


def clipmill_startup(build, runs):
    """Clipmill's start-up to its open-file dialog in ms, `runs` times, on a private Xvfb of its own."""
    with xdriver.XServer(XVFB_SCREEN) as server:
        os.environ["DISPLAY"] = server.name
        return startup_runs(build, runs, programs(build)[:1])[0]["clipmill"]


def startup(build, runs):
    times, rss, cpu = startup_runs(build, runs, programs(build, with_dialog=True))
    t = {name: statistics.median(v) for name, v in times.items()}
    m = {name: statistics.median(v) for name, v in rss.items()}
    c = {name: statistics.median(v) for name, v in cpu.items()}

    def verdict(value, target):
        return "target <= %.2f %s" % (target, "met" if value <= target else "not met")

    print("Start-up to the first window, median of %d runs (clipmill: its open-file dialog '%s' appears; floor: "
          "its main window appears; floor+dialog: the floor then an open-file dialog set up as clipmill's):"
          % (runs, DIALOG_TITLE))
    print("  clipmill %7.1f ms   floor %7.1f ms   ratio %.2f" % (t["clipmill"], t["floor"], t["clipmill"] / t["floor"]))
    print("  floor+dialog %7.1f ms: clipmill / floor+dialog %.2f (%s)" % (
        t["floor+dialog"], t["clipmill"] / t["floor+dialog"], verdict(t["clipmill"] / t["floor+dialog"], 1.15)))
    for name in times:
        print("  runs %-13s %s" % (name + ":", " ".join("%.0f" % v for v in times[name])))
    print("  CPU used by then (user + sys, all threads), median: clipmill %.0f ms, floor %.0f ms (ratio %.2f), "
          "floor+dialog %.0f ms (ratio %.2f)" % (c["clipmill"], c["floor"], c["clipmill"] / c["floor"],
                                                c["floor+dialog"], c["clipmill"] / c["floor+dialog"]))
    print("Resident memory (VmRSS) at that moment, median:")
    print("  clipmill %7.1f MiB  floor %7.1f MiB  ratio %.2f" % (m["clipmill"], m["floor"], m["clipmill"] / m["floor"]))
    print("  floor+dialog %7.1f MiB: clipmill / floor+dialog %.2f (%s)" % (
        m["floor+dialog"], m["clipmill"] / m["floor+dialog"], verdict(m["clipmill"] / m["floor+dialog"], 1.10)))


def idle(build, seconds, xvfb_pid, picture, rounds=3):
    display = xdriver.MapWatcher()
    keyboard = xdriver.Display()
    workdir = os.path.join(build, "run")
    os.makedirs(workdir, exist_ok=True)
    usage = {name: [] for name, _, _ in programs(build)}
    server = {name: [] for name, _, _ in programs(build)}
    for _ in range(rounds):
        for name, command, title in programs(build):
            display.drain()
            process = launch(command, workdir)
            try:
                seen = display.wait_mapped(title, START_TIMEOUT)
                if seen is None:
                    raise SystemExit("%s: no window '%s'" % (name, title))
                if name == "clipmill":
                    keyboard.type_text(seen[1], os.path.abspath(picture), delay_ms=1)
                    keyboard.key("Return")
                    if display.wait_gone(seen[1], START_TIMEOUT) is None:
                        raise SystemExit("clipmill: the dialog did not close")
                time.sleep(2.0)  # let the first frames and the clipboard settle
                if process.poll() is not None:
                    raise SystemExit("%s ended early (exit code %s)" % (name, process.returncode))
                p0, x0, t0 = cpu_ticks(process.pid), cpu_ticks(xvfb_pid), time.monotonic()
                time.sleep(seconds)
                p1, x1, t1 = cpu_ticks(process.pid), cpu_ticks(xvfb_pid), time.monotonic()
                if process.poll() is not None:
                    raise SystemExit("%s ended during the measurement" % name)
            finally:
                xdriver.stop_process(process, 5)
            usage[name].append((p1 - p0) / TICKS / (t1 - t0) * 100)
            server[name].append((x1 - x0) / TICKS / (t1 - t0) * 100)
            time.sleep(0.3)
    c, f = statistics.median(usage["clipmill"]), statistics.median(usage["floor"])
    print("Idle CPU at the display's rate (%% of one core over %.0f s, median of %d rounds; clipmill idle in its "
          "main window after loading %s through the dialog):" % (seconds, rounds, os.path.basename(picture)))
    print("  clipmill %6.2f %%   floor %6.2f %%   ratio %.2f (target <= 0.20 %s)" % (
        c, f, c / f if f else float("inf"), "met" if f and c / f <= 0.2 else "not met"))
    print("  Xvfb meanwhile: with clipmill %6.2f %%, with floor %6.2f %%" % (
        statistics.median(server["clipmill"]), statistics.median(server["floor"])))
    print("  rounds clipmill: %s" % " ".join("%.2f" % u for u in usage["clipmill"]))
    print("  rounds floor:    %s" % " ".join("%.2f" % u for u in usage["floor"]))


def measure(build, runs, seconds, picture):
    with xdriver.XServer(XVFB_SCREEN) as server:
        os.environ["DISPLAY"] = server.name
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print("Machine: %d cores, load average %s; Xvfb %s %s, 60 Hz" % (len(os.sched_getaffinity(0)), load, server.name,
                                                                        XVFB_SCREEN), flush=True)
        print("Programs: %s (release) against %s (same window and controls, no logic)" % (
            os.path.join(build, "clipmill"), os.path.join(build, "qt_floor")))
        print(flush=True)
        startup(build, runs)
        print(flush=True)
        idle(build, seconds, server.pid, picture)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command, args = argv[1], argv[2:]
    if command == "pictures":
        make_pictures(args[0])
    elif command == "picture-table":
        picture_table(args[0], args[1], args[2] if len(args) > 2 else None)
    elif command == "measure":
        measure(args[0], int(args[1]), float(args[2]), args[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
