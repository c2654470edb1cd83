#!/usr/bin/python3
"""The window on the viewports of small screens (a 1366 x 768 laptop leaves about 1366 x 625 to the page, a
1280 x 720 one about 1280 x 577): the whole window, title bar and status bar included, is scaled down to fit,
the same in width and height; every part lies inside the viewport with nothing to scroll, no text is cut, the
screen's pixels stay whole (no colour the picture does not have), and a click on a scaled button presses it. On a
viewport that holds the window it keeps its own size, also after being scaled down before."""

import os
from pathlib import Path

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402

# The screens' whole sizes, and the viewports their browsers leave; 1024 x 600 is a netbook's screen.
SMALL = [(1366, 768), (1366, 625), (1280, 720), (1280, 577), (1024, 600), (1024, 457)]
LARGE = [(1400, 900), (1920, 1080)]
RED, BLUE = (255, 0, 0), (0, 0, 255)
PICTURE = 120


def stripes(x, y):
    """One-pixel columns of two colours: any smoothing of the scaled screen mixes them."""
    return RED if x % 2 == 0 else BLUE


def set_viewport(page, width, height):
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    web.wait_for(lambda: page.js("return [innerWidth, innerHeight];") == [width, height], f"a {width}x{height} view")


# Every part of the window as the page shows it: [what, left, top, right, bottom] in viewport pixels.
PARTS = """
  const parts = [document.querySelector("#frame .titlebar"), document.getElementById("client"),
                 ...document.querySelectorAll("#client > *")];
  return parts.filter((e) => e.id !== "control-3").map((e) => {
    const r = e.getBoundingClientRect();
    return [e.id || e.className, r.left, r.top, r.right, r.bottom];
  });"""

# Texts wider or taller than their box, measured on the text itself: [id, text] for each one cut.
CUT_TEXTS = """
  const cut = [];
  for (const e of document.querySelectorAll("#client button:not(.image), #client .label, #status")) {
    if (!e.textContent || e.id === "control-3") continue;
    const range = document.createRange();
    range.selectNodeContents(e);
    const text = range.getBoundingClientRect();
    const box = e.getBoundingClientRect();
    // A line's box is the font's whole extent, a little more than the line height the labels are set in.
    if (text.left < box.left - 0.5 || text.right > box.right + 0.5 || text.top < box.top - 1.5
        || text.bottom > box.bottom + 1.5) cut.push([e.id, e.textContent, [text.left, text.right, text.top, text.bottom], [box.left, box.right, box.top, box.bottom]]);
  }
  return cut;"""

# The colours of a rectangle of the page as it is on the display, from the browser's own screenshot.
SHOWN_COLOURS = """
  const [png, left, top, width, height, done] = arguments;
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(left, top, width, height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) seen.add(data[i] + "," + data[i + 1] + "," + data[i + 2]);
    done([...seen]);
  };
  image.src = "data:image/png;base64," + png;"""


def client_rect(page):
    return page.js('const r = document.getElementById("client").getBoundingClientRect();'
                   'return [r.left, r.top, r.width, r.height];')


def fits(page, width, height):
    width_full, height_full = layout.WINDOW_SIZE
    left, top, shown_width, shown_height = client_rect(page)
    scale = shown_width / width_full
    web.check(scale <= 1 and abs(shown_height / height_full - scale) < 0.005,
              f"{width}x{height}: the client area shown {shown_width}x{shown_height}, not scaled uniformly down")
    # Scaled no further than needed: the window then fills the viewport's width or height, but for its margins.
    frame = page.js('const r = document.getElementById("frame").getBoundingClientRect(); return [r.width, r.height];')
    web.check(scale == 1 or frame[0] >= width - 30 or frame[1] >= height - 30,
              f"{width}x{height}: the window shown {frame} is smaller than it need be")
    for what, x0, y0, x1, y1 in page.js(PARTS):
        web.check(x0 >= 0 and y0 >= 0 and x1 <= width and y1 <= height,
                  f"{width}x{height}: {what} at ({x0}, {y0})-({x1}, {y1}) is not inside the viewport")
    scroll = page.js("return [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight];")
    web.check(scroll[0] <= width and scroll[1] <= height, f"{width}x{height}: the page scrolls to {scroll}")
    cut = page.js(CUT_TEXTS)
    web.check(not cut, f"{width}x{height}: texts cut: {cut}")
    return scale


def crisp(page, width, height, scale):
    """The screen's picture part, as displayed: only the picture's two colours, so no pixel was blended."""
    left, top = page.js('const r = document.getElementById("screen").getBoundingClientRect(); return [r.left, r.top];')
    shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]
    # Clear of the marker's frame (its top-left 36 x 36 pixels) and of the picture's edges.
    x0, y0 = int(left + 40 * scale) + 1, int(top + 40 * scale) + 1
    size = int((PICTURE - 50) * scale)
    colours = page.driver.execute_async_script(SHOWN_COLOURS, shot,
                                               x0, y0, size, size)
    web.check(sorted(colours) == ["0,0,255", "255,0,0"], f"{width}x{height}: the screen shows {colours}")


def click_enter(page, width, height):
    """A click at the centre of the scaled "Enter Clipmill" presses it; F1 gives the mouse back."""
    x, y = page.js('const r = document.getElementById("control-1").getBoundingClientRect();'
                   'return [r.left + r.width / 2, r.top + r.height / 2];')
    page.mouse("mousePressed", x, y, button="left", buttons=1, clickCount=1)
    page.mouse("mouseReleased", x, y, button="left", buttons=0, clickCount=1)
    web.wait_for(lambda: "F1 to Quit Clipmill" in page.push_buttons(), f"{width}x{height}: the click to press")
    page.tap("F1")
    web.wait_for(lambda: "Enter Clipmill" in page.push_buttons(), f"{width}x{height}: F1 to act")


def test(server, work):
    picture = work / "stripes.png"
    web.write_png(picture, PICTURE, PICTURE, stripes)
    page = web.Page(server)
    try:
        page.choose_file(picture)
        web.wait_for(lambda: page.clipboard().startswith("{0,"), "the palette line")
        for width, height in SMALL:
            set_viewport(page, width, height)
            page.js("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")
            scale = fits(page, width, height)
            crisp(page, width, height, scale)
            click_enter(page, width, height)
            if os.environ.get("CLIPMILL_WEB_SCREENSHOTS"):
                page.screenshot(Path(os.environ["CLIPMILL_WEB_SCREENSHOTS"]) / f"window-{width}x{height}.png")
        for width, height in LARGE:
            set_viewport(page, width, height)
            web.wait_for(lambda: client_rect(page)[2:] == list(layout.WINDOW_SIZE),
                         f"{width}x{height}: the window at its own size ({client_rect(page)})")
            web.check(page.js('return document.getElementById("frame").style.zoom;') == "",
                      f"{width}x{height}: the window is not scaled")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
