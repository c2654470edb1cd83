#!/usr/bin/env python3
"""Installs Clipmill into a scratch tree and looks for every file where a Linux desktop expects it: the
programs on the path, the menu entry and the program it starts, the icon at each size through the hicolor
theme, the software-centre metadata and what it names, the manual pages, the README. The freedesktop
validators check the installed files themselves.

Usage: check_install.py --build BUILD_DIR SOURCE_DIR VERSION   (`cmake --install` into a scratch prefix)
       check_install.py --deb DEB_FOLDER SOURCE_DIR VERSION    (the Debian package unpacked; prefix /usr)
"""

import gzip
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ICON_SIZES = (16, 32, 48, 64, 128, 256)
CATEGORIES = {"Graphics", "Development"}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_RGBA = 6
# Linked from the README for whoever builds Clipmill, read in the source tree.
DEVELOPER_PAGES = {"behaviour.md", "performance.md"}

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", file=sys.stderr)


def expect(condition, message):
    if not condition:
        fail(message)
    return condition


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def png_header(path):
    """(width, height, colour type) from the IHDR chunk, or None when the file is no PNG."""
    data = path.read_bytes()[:33]
    if len(data) < 33 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        return None
    width, height, _depth, colour_type = struct.unpack(">IIBB", data[16:26])
    return width, height, colour_type


def desktop_entry(path):
    """The keys of the [Desktop Entry] group (localised keys kept under their full names)."""
    entry, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line.strip()[1:-1]
        elif group == "Desktop Entry" and "=" in line:
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


def check_validator(args, what):
    result = run(*args)
    output = (result.stdout + result.stderr).strip()
    # Hints are advice the validator itself lets pass; errors and warnings are not.
    bad = [line for line in output.splitlines() if re.search(r"\b(error|warning)\b|^[EW]: ", line, re.I)]
    expect(result.returncode == 0 and not bad, f"{what} does not validate:\n{output}")
    if output:
        print(f"{what}: {output}")


def check_programs(root, source):
    programs = sorted(p.name for p in (root / "bin").glob("*") if p.is_file())
    expect(programs, "no program in bin/")
    for name in programs:
        expect(os.access(root / "bin" / name, os.X_OK), f"bin/{name} is not executable")
    man1 = root / "share/man/man1"
    pages = {re.sub(r"\.1(\.gz)?$", "", p.name) for p in man1.glob("*.1*")}
    expect(pages == set(programs), f"manual pages {sorted(pages)} do not match the programs {programs}")
    written = {p.stem for p in (source / "docs/man").glob("*.1")}
    expect(written <= pages, f"manual pages not installed: {sorted(written - pages)}")
    # The window program hands its clipboard text to this helper when it ends; it looks for it here.
    keeper = root / "libexec/clipmill/clipmill-clipboard-keeper"
    expect(os.access(keeper, os.X_OK), f"{keeper.relative_to(root)} is missing or not executable")
    for page in man1.glob("*.1*"):
        opener = gzip.open if page.suffix == ".gz" else open
        with opener(page, "rt", encoding="utf-8") as text:
            expect(text.read().startswith(".TH "), f"{page.name} is not a manual page")
    return programs


def check_icon(root, name):
    hicolor = root / "share/icons/hicolor"
    for size in ICON_SIZES:
        png = hicolor / f"{size}x{size}/apps/{name}.png"
        if expect(png.is_file(), f"icon {name} not found at {size} px ({png.relative_to(root)})"):
            expect(png_header(png) == (size, size, PNG_RGBA),
                   f"{png.relative_to(root)} is {png_header(png)}, not a {size} x {size} RGBA PNG")
    svg = hicolor / f"scalable/apps/{name}.svg"
    if expect(svg.is_file(), f"no scalable icon {name} ({svg.relative_to(root)})"):
        try:
            tag = ElementTree.parse(svg).getroot().tag
            expect(tag == "{http://www.w3.org/2000/svg}svg", f"{svg.name} root element is {tag}")
        except ElementTree.ParseError as error:
            fail(f"{svg.name} is not well-formed XML: {error}")


def check_desktop_entries(root, programs):
    entries = sorted((root / "share/applications").glob("*.desktop"))
    expect(entries, "no desktop entry in share/applications/")
    for path in entries:
        check_validator(["desktop-file-validate", str(path)], path.name)
        entry = desktop_entry(path)
        expect(entry.get("Type") == "Application", f"{path.name}: Type={entry.get('Type')}")
        for key in ("Name", "GenericName", "Comment", "Icon"):
            expect(entry.get(key), f"{path.name}: no {key}")
        command = shlex.split(entry.get("Exec", ""))
        # The program takes no argument and opens its own dialog: no field codes, no file types.
        expect(len(command) == 1 and command[0] in programs,
               f"{path.name}: Exec={entry.get('Exec')} is not one installed program without arguments")
        expect("MimeType" not in entry, f"{path.name}: has file associations")
        expect(entry.get("Terminal", "false") == "false", f"{path.name}: runs in a terminal")
        categories = set(filter(None, entry.get("Categories", "").split(";")))
        expect(categories == CATEGORIES, f"{path.name}: Categories {sorted(categories)}")
        # Desktops tie the running window to its entry through the X11 window class, which Qt takes from the
        # program's name.
        expect(entry.get("StartupWMClass") == command[0] if command else False,
               f"{path.name}: StartupWMClass={entry.get('StartupWMClass')}")
        icon = entry.get("Icon", "")
        expect("/" not in icon and not icon.endswith((".png", ".svg")), f"{path.name}: Icon={icon} is no theme name")
        check_icon(root, icon)
    return [p.name for p in entries]


def check_metainfo(root, programs, entries, version):
    files = sorted((root / "share/metainfo").glob("*.metainfo.xml"))
    expect(files, "no metainfo in share/metainfo/")
    for path in files:
        check_validator(["appstreamcli", "validate", "--no-net", "--pedantic", str(path)], path.name)
        component = ElementTree.parse(path).getroot()
        cid = component.findtext("id")
        expect(path.name == f"{cid}.metainfo.xml", f"{path.name} does not carry its id {cid}")
        launchables = [e.text for e in component.findall("launchable[@type='desktop-id']")]
        expect(launchables and all(name in entries for name in launchables),
               f"{path.name}: launchable {launchables} not among the installed entries {entries}")
        binaries = [e.text for e in component.findall("provides/binary")]
        expect(binaries and set(binaries) <= set(programs),
               f"{path.name}: provides {binaries}, installed are {programs}")
        releases = [e.get("version") for e in component.findall("releases/release")]
        expect(releases[:1] == [version], f"{path.name}: newest release {releases[:1]}, the project is {version}")


def check_docs(root, source):
    doc = root / "share/doc/clipmill"
    readme = doc / "README.md"
    if expect(readme.is_file(), "no share/doc/clipmill/README.md"):
        text = readme.read_text(encoding="utf-8")
        expect(text == (source / "README.md").read_text(encoding="utf-8"), "the installed README differs")
        check_links(doc, Path("README.md"), text)


def check_links(doc, page, text):
    # A page's pictures and the pages it links are installed beside it, and theirs in turn; links that leave the
    # documentation (a web address) and developers' pages that live only in the source tree are not followed.
    for image in re.findall(r"!\[[^\]]*\]\(([^)]+)\)", text):
        expect((doc / page.parent / image).is_file(), f"{page} shows {image}, not installed beside it")
    for link in re.findall(r"(?<!!)\[[^\]]*\]\(([^):]+\.md)\)", text):
        target = page.parent / link
        if target.name in DEVELOPER_PAGES:
            continue
        if expect((doc / target).is_file(), f"{page} links {link}, not installed beside it"):
            check_links(doc, target, (doc / target).read_text(encoding="utf-8"))


def check_tree(root, source, version):
    programs = check_programs(root, source)
    entries = check_desktop_entries(root, programs)
    check_metainfo(root, programs, entries, version)
    check_docs(root, source)
    listing = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
    print("\n".join(listing))


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("--build", "--deb"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, given, source, version = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        if mode == "--build":
            result = run("cmake", "--install", str(given), "--prefix", str(scratch / "prefix"))
            if result.returncode != 0:
                fail(f"cmake --install failed:\n{result.stdout}{result.stderr}")
                return 1
            check_tree(scratch / "prefix", source, version)
        else:
            debs = sorted(given.glob("clipmill_*.deb"))
            if len(debs) != 1:
                fail(f"expected one clipmill_*.deb in {given}, found {[d.name for d in debs]}")
                return 1
            deb_version = run("dpkg-deb", "--field", str(debs[0]), "Version").stdout.strip()
            expect(deb_version == version, f"package version {deb_version}, the project is {version}")
            result = run("dpkg-deb", "--extract", str(debs[0]), str(scratch / "root"))
            if result.returncode != 0:
                fail(f"dpkg-deb --extract failed: {result.stderr}")
                return 1
            root = scratch / "root"
            outside = [str(p.relative_to(root)) for p in root.iterdir() if p.name != "usr"]
            expect(not outside, f"the package installs outside /usr: {outside}")
            check_tree(root / "usr", source, version)
    if failures:
        print(f"{len(failures)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
