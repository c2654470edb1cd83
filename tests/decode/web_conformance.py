#!/usr/bin/env python3
"""The WebAssembly decoders, run under Node, against the same decoders built for this machine, over every file of
the shared suites: each file must get the same verdict (the same refusal, or the same picture to the pixel), except
that a TIFF whose compression the browser build has no codec for is refused there as an unsupported variant, and
one difference that comes from the library, not from the decoders: 32-bit libtiff refuses a directory whose sizes
pass 2 GiB while it opens it (Corrupt) where the 64-bit one opens it and the decoder then finds the picture too large
(TooLarge); the program treats the two refusals alike.
JPEG data, corrupt data included, decodes to the same pixels: the browser build's libjpeg-turbo runs an inverse DCT
that saturates and wraps as the x86 SIMD code on this machine does (scripts/web-deps/libjpeg-turbo/).

Usage: web_conformance.py --node NODE --web decode_verdicts.js --native decode_verdicts --testdata DIR
"""

import argparse
import collections
import os
import pathlib
import re
import subprocess
import sys

# libtiff's codecs the browser build leaves out (docs/browser.md lists them), as the manifest names the compressions.
REFUSED_IN_BROWSER = {"WebP", "JBIG", "LERC"}
UNSUPPORTED = "refused UnsupportedVariant"
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test
COMPRESSION = re.compile(r"compression ([^,;]+)")


def verdicts(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr[-4000:]}")
    lines = {}
    for line in result.stdout.splitlines():
        path, _, verdict = line.partition("\t")
        lines[path] = verdict
    return lines


def manifest_rows(testdata):
    """Each file's format and, for TIFF, its compression, as the manifest gives them."""
    rows = {}
    with open(pathlib.Path(testdata) / "manifest.tsv", encoding="utf-8") as manifest:
        next(manifest)
        for line in manifest:
            cells = line.rstrip("\n").split("\t")
            if len(cells) < 6:
                continue
            compression = COMPRESSION.search(cells[5]) if "TIFF" in cells[1] else None
            rows[cells[0]] = (cells[1], compression.group(1).strip() if compression else "")
    return rows


def library_difference(row, native, web):
    """Whether the two verdicts differ only as the module's docstring says the library makes them differ."""
    return "TIFF" in row[0] and native == "refused TooLarge" and web == "refused Corrupt"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--node", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--testdata", required=True, help="the suites' folder, unless CLIPMILL_TESTDATA names one")
    args = parser.parse_args()
    args.testdata = os.environ.get("CLIPMILL_TESTDATA") or args.testdata
    if not (pathlib.Path(args.testdata) / "manifest.tsv").is_file():
        print(f"skipped: the shared decoder suites are not in {args.testdata}: put them there "
              "(scripts/fetch-testdata.sh fetches them) or name their folder in CLIPMILL_TESTDATA")
        return SKIPPED

    native = verdicts([args.native, args.testdata])
    web = verdicts([args.node, args.web, args.testdata])
    rows = manifest_rows(args.testdata)
    if not native:
        sys.exit("the native decoders gave no verdict: is the manifest there?")

    faults = []
    refused_here = collections.Counter()  # compression -> files the native build decodes and the browser refuses
    same = 0
    differing = []
    for path, expected in native.items():
        got = web.get(path)
        row = rows.get(path, ("", ""))
        compression = row[1]
        if got is None:
            faults.append(f"{path}: no verdict from the WebAssembly build")
        elif compression in REFUSED_IN_BROWSER:
            if got != expected and got != UNSUPPORTED:
                faults.append(f"{path}: {compression} not built in, yet '{got}' (native: '{expected}')")
            elif not expected.startswith("refused") and got == UNSUPPORTED:
                refused_here[compression] += 1
            elif not expected.startswith("refused"):
                faults.append(f"{path}: {compression} decoded, though the browser build lists it as refused")
        elif got == expected:
            same += 1
        elif library_difference(row, expected, got):
            differing.append(f"{path}: WebAssembly '{got}', native '{expected}'")
        else:
            faults.append(f"{path}: WebAssembly '{got}', native '{expected}'")
    for path in web.keys() - native.keys():
        faults.append(f"{path}: a verdict from the WebAssembly build only")

    suites = collections.Counter(path.split("/")[0] for path in native)
    print(f"{len(native)} files in {len(suites)} suites: {same} with the same verdict on both builds")
    for compression, count in sorted(refused_here.items()):
        print(f"  {count} {compression} TIFF file(s) decoded natively, refused in the browser build as it says")
    print(f"  {len(differing)} file(s) differing as the library makes them differ:")
    for line in differing:
        print(f"    {line}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
