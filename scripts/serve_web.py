#!/usr/bin/env python3
"""Serves the browser build (build/web/) on http://127.0.0.1:8080/ until Ctrl+C.

Usage: serve_web.py [DIRECTORY] [PORT]

127.0.0.1 is a secure context, which the clipboard needs. The .wasm is served as application/wasm, which browsers
require to compile it while it downloads, whatever the system's MIME table says; nothing is cached by the browser's
HTTP cache. The page's service worker keeps its files for visits without the network: a rebuilt page is the one
kept at the next visit, and runs from the visit after it.
"""

import functools
import http.server
import pathlib
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                      ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                      ".png": "image/png", ".svg": "image/svg+xml", "": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def main(argv):
    directory = pathlib.Path(argv[1] if len(argv) > 1 else "build/web")
    port = int(argv[2]) if len(argv) > 2 else 8080
    if not (directory / "index.html").is_file():
        print(f"serve_web: no page in {directory}: build it with make web", file=sys.stderr)
        return 1
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                             functools.partial(Handler, directory=str(directory)))
    print(f"Clipmill is served on http://127.0.0.1:{port}/ (Ctrl+C ends)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
