#!/usr/bin/env python3
"""Fails on an include that crosses the product code's layers the wrong way.

Usage: check_includes.py [SOURCE_DIR]   (default: the tree this file sits in)

The layers, as the README's developer section draws them: platform/ at the bottom; picture/ and selection/ side
by side above it; export/ above them (the sprite export reads the saved rectangles and the census); app/ and cli/
on top. Each folder may include its own headers and those of the folders MAY_INCLUDE gives it. Folders side by
side may include each other's headers only where the header says so on a line of its own,
"// Shared with <folder>/", and never both ways. Qt headers belong to platform/qt/ alone, the browser's
(Emscripten's headers, its EM_JS and EM_ASM blocks of JavaScript) to platform/web/ alone, and a header named
*_internal.h to its own folder. Dialogs, message boxes and the clipboard are
app/'s: no other logic folder calls them.
"""

import pathlib
import re
import sys

MAY_INCLUDE = {
    "platform": set(),
    "platform/fake": {"platform"},  # the test backend
    "platform/qt": {"platform"},  # the Qt backend, the only Qt code
    "platform/web": {"platform"},  # the browser backend, the only code that knows the browser
    "assets": set(),
    "picture": {"platform"},
    "selection": {"platform"},
    "export": {"platform", "picture", "selection"},
    "app": {"platform", "platform/qt", "platform/web", "assets", "picture", "selection", "export"},
    "cli": {"platform", "picture", "selection", "export"},  # the command-line exporter, beside app/
}
SIDE_BY_SIDE = {"picture", "selection"}
LOGIC = {"picture", "selection", "export"}  # none of them talks to the user

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SHARED = re.compile(r"^// Shared with (.*)$", re.MULTILINE)
QT_HEADER = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")
BROWSER_HEADER = re.compile(r"^emscripten(\.h$|/)")
BROWSER_CODE = re.compile(r"\b(EM_JS|EM_ASYNC_JS|EM_ASM\w*)\s*\(")
APP_CALLS = re.compile(r"\b(OpenFileDialog|ShowMessage|SetClipboardText)\s*\(")


def area_of(path):
    """The folder whose rules a product file or include path follows, or None outside the product code."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) < 2:
        return None
    if parts[0] == "platform" and parts[1] in ("qt", "fake", "web") and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0] if parts[0] in MAY_INCLUDE else None


def shared_with(root, header):
    """The folders a header names on its "Shared with" line."""
    try:
        text = (root / header).read_text(encoding="utf-8")
    except OSError:
        return set()
    found = set()
    for line in SHARED.findall(text):
        found.update(re.findall(r"([a-z]+)/", line))
    return found


def product_files(root):
    for folder in ("platform", "assets", "picture", "selection", "export", "app", "cli"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file():
                yield path.relative_to(root).as_posix()


def check(root):
    """Every fault found under root, one line each."""
    root = pathlib.Path(root)
    faults = []
    sideways = {}  # (from area, to area) -> first place it happens
    for name in product_files(root):
        area = area_of(name)
        for number, line in enumerate((root / name).read_text(encoding="utf-8").splitlines(), 1):
            call = APP_CALLS.search(line)
            if call and area in LOGIC:
                faults.append(f"{name}:{number}: {call.group(1)}: only app/ shows dialogs and boxes and fills the "
                              "clipboard")
            code = BROWSER_CODE.search(line)
            if code and area != "platform/web":
                faults.append(f"{name}:{number}: {code.group(1)}: the browser's code belongs to platform/web/ alone")
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            place = f"{name}:{number}: {target}"
            if quote == "<":
                if QT_HEADER.search(target) and area != "platform/qt":
                    faults.append(f"{place}: Qt headers belong to platform/qt/ alone")
                if BROWSER_HEADER.search(target) and area != "platform/web":
                    faults.append(f"{place}: the browser's headers belong to platform/web/ alone")
                continue
            target_area = area_of(target)
            if target_area is None:
                faults.append(f"{place}: product code includes only product headers")
                continue
            if target.endswith("_internal.h") and pathlib.PurePosixPath(target).parent != pathlib.PurePosixPath(name).parent:
                faults.append(f"{place}: an internal header is for its own folder")
                continue
            if target_area == area or target_area in MAY_INCLUDE[area]:
                continue
            if area in SIDE_BY_SIDE and target_area in SIDE_BY_SIDE:
                if area in shared_with(root, target):
                    sideways.setdefault((area, target_area), place)
                    continue
                faults.append(f'{place}: {area}/ may include it only if it says "// Shared with {area}/"')
                continue
            faults.append(f"{place}: {area}/ may not include {target_area}/ (it may include: "
                          f"{', '.join(sorted(MAY_INCLUDE[area])) or 'nothing outside itself'})")
    for (source, target), place in sorted(sideways.items()):
        if (target, source) in sideways and source < target:
            faults.append(f"{place}: {source}/ and {target}/ include each other "
                          f"(also {sideways[(target, source)]})")
    return faults


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    if not (root / "app").is_dir():
        print(f"check_includes: {root} holds no product code", file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
