#!/usr/bin/python3
"""The page installed and offline: it names its web app manifest (the program's name, the desktop icon's sizes),
which the browser finds installable; after one visit its service worker keeps index.html, index.js and index.wasm,
so that with the network gone (the DevTools protocol's offline mode, and the server shut) a reload opens the page
and a whole typical run works. Nothing but the page's own files was asked of the server. A new build served at the
next visit with the network on replaces the kept files: the visit after it runs the new build."""

import json
from pathlib import Path
import shutil

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import web_typical_run  # noqa: E402

ICON_SIZES = ["16x16", "32x32", "48x48", "64x64", "128x128", "256x256"]


def worker_in_charge(page):
    return page.js("return navigator.serviceWorker.controller !== null;")


def manifest(page, folder):
    found = page.driver.execute_cdp_cmd("Page.getAppManifest", {})
    web.check(found.get("url", "").endswith("/clipmill.webmanifest") and not found.get("errors"),
              f"the manifest the browser found: {found.get('url')!r}, errors {found.get('errors')}")
    data = json.loads((folder / "clipmill.webmanifest").read_text())
    web.check(data["name"] == "Clipmill", f"the manifest's name {data['name']!r}")
    sizes = [icon["sizes"] for icon in data["icons"]]
    web.check(sizes[:len(ICON_SIZES)] == ICON_SIZES and "any" in sizes, f"the icons' sizes {sizes}")
    for icon in data["icons"]:
        web.check((folder / icon["src"]).is_file(), f"the icon {icon['src']} is served")
    errors = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}).get("installabilityErrors")
    web.check(errors == [], f"the browser's reasons not to install the page: {errors}")


def only_own_files(server, folder):
    asked = {(method, path.split("?")[0]) for method, path in server.requests}
    own = {"/"} | {"/" + p.name for p in folder.iterdir()}
    strangers = sorted(request for request in asked if request[0] != "GET" or request[1] not in own)
    web.check(not strangers, f"requests for other than the page's own files: {strangers}")


def new_build(page, server, folder):
    """The served folder gets a new build (here: a page that says so in its head); one visit with the network on
    keeps it, the next one shows it."""
    index = folder / "index.html"
    index.write_text(index.read_text().replace('<meta charset="utf-8">', '<meta charset="utf-8"><meta name="build" content="new">'))
    worker = folder / "service-worker.js"
    worker.write_text(worker.read_text().replace('const Version = "', 'const Version = "new-'))
    page.driver.get(server.origin + "/")
    page.wait_box(layout.DIALOG_TITLE)
    web.check(page.js('return document.querySelector("meta[name=build]") === null;'),
              "the visit that finds the new build still runs the kept one")

    def kept():
        names = page.js("return caches.keys();")
        return len(names) == 1 and names[0].startswith("clipmill-new-")

    web.wait_for(kept, "the new build's files kept in place of the old ones")
    page.driver.get(server.origin + "/")
    page.wait_box(layout.DIALOG_TITLE)
    web.check(page.js('return document.querySelector("meta[name=build]") !== null;'), "the new build shown")


def test(server, work):
    built = Path(server.httpd.RequestHandlerClass.keywords["directory"])
    folder = work / "site"
    shutil.copytree(built, folder)
    server.close()
    server = web.Server(folder)
    page = web.Page(server)
    try:
        page.wait_box(layout.DIALOG_TITLE)
        web.wait_for(lambda: worker_in_charge(page), "the service worker in charge of the page")
        manifest(page, folder)
        new_build(page, server, folder)
        only_own_files(server, folder)

        # The network gone: the browser's offline mode, and a server that answers nothing.
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        server.cut_off()
        asked = len(server.requests)
        page.driver.refresh()
        page.wait_box(layout.DIALOG_TITLE)
        web.check(page.js("return navigator.onLine;") is False, "the browser is offline")
        web_typical_run.run(server, work, "us", page=page)
        # Only the browser's own look for a newer worker, which the page's tab cannot keep offline, went unanswered.
        unanswered = {path for _, path in server.requests[asked:]}
        web.check(unanswered <= {"/service-worker.js"}, f"offline, the page asked the server for {unanswered}")
    finally:
        server.close()


if __name__ == "__main__":
    web.run(test)
