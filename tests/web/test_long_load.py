#!/usr/bin/python3
"""A long load shows how far it is and can be cancelled, on a 1 GiB picture file (sparse: a one-colour PNG of
16384 x 8192 pixels, then zeros): while the file is read, the dialog shows the bytes read of its size; while it is
decoded, a box in its place shows the rows decoded of the height; the bar goes once the load is done. Cancel stops
the load as a cancelled dialog does: at the first load the program ends, at a later one it goes back to the program
with the picture, the clipboard and the status as they were."""

import struct
import zlib

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import layout  # noqa: E402
import typical_run  # noqa: E402

GIB = 1 << 30
WIDTH, HEIGHT = 16384, 8192
LOAD_TIMEOUT = 300
COLOUR = (0x30, 0xA0, 0x5A)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_long_png(path):
    """A PNG of WIDTH x HEIGHT pixels of one colour, 16 bits a channel with alpha (so that decoding it inflates a
    whole GiB of rows), followed by zeros up to exactly 1 GiB, which the decoder never reaches but the page reads
    with the file."""
    row = b"\0" + bytes([COLOUR[0], COLOUR[0], COLOUR[1], COLOUR[1], COLOUR[2], COLOUR[2], 0xFF, 0xFF]) * WIDTH
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(HEIGHT)) + packer.flush()
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 16, 6, 0, 0, 0))
           + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    with open(path, "wb") as file:
        file.write(png)
        file.truncate(GIB)  # the zeros are a hole: nothing is written to the disk


def bar(page):
    """(the bar's text, its value, its maximum) in the open box, or None."""
    return page.js('const p = document.querySelector(".overlay .progress");'
                   'return p ? [p.textContent, p.lastChild.value, p.lastChild.max] : null;')


# Notes every text the box's bar shows, as it shows it: the page answers a test's looks only between the pieces of
# its work, a few times a second, and a look could miss a part that lasts less.
NOTE_BARS = """
  window.testBars = [];
  new MutationObserver(() => {
    const bar = document.querySelector(".overlay .progress");
    const seen = window.testBars;
    if (bar && !bar.hidden) {
      const shown = [bar.firstChild.textContent, bar.lastChild.value, bar.lastChild.max];
      if (!seen.length || seen[seen.length - 1][0] !== shown[0]) seen.push(shown);
    }
  }).observe(document.body, {childList: true, subtree: true, characterData: true, attributes: true});"""


def bars_of_load(page, what):
    """Every text the bar showed until the box went."""
    web.wait_for(lambda: page.box() is None, what, LOAD_TIMEOUT)
    return page.js("return window.testBars;")


# Clicks the box's Cancel as soon as its bar says `words`: the page answers a test's looks only between the pieces of
# its work, a few times a second, which a look and a click one after the other could fall on both sides of.
CANCEL_WHEN = """
  const [words, done] = arguments;
  const look = () => {
    const bar = document.querySelector(".overlay .progress");
    if (!bar || !bar.textContent.startsWith(words)) return false;
    const cancel = [...document.querySelectorAll(".overlay button")].find((b) => b.textContent === "Cancel");
    cancel.click();
    done(bar.textContent);
    return true;
  };
  if (!look()) {
    new MutationObserver((records, observer) => { if (look()) observer.disconnect(); })
      .observe(document.body, {childList: true, subtree: true, characterData: true});
  }"""


def cancel_when(page, words):
    page.driver.set_script_timeout(LOAD_TIMEOUT)
    return page.driver.execute_async_script(CANCEL_WHEN, words)


def press_load_image(page):
    """The hidden "Load Image" button, from the keyboard: Tab to it, Space."""
    for _ in range(8):
        if page.focused() == "control-3":
            break
        page.tap("Tab", 0.05)
    web.check(page.focused() == "control-3", f"the keyboard on Load Image ({page.focused()!r})")
    page.tap("space", 0.05)


def test(server, work):
    long_file = work / "long.png"
    write_long_png(long_file)
    small = work / "twelve.bmp"
    web.write_bmp(small, typical_run.PICTURE_WIDTH, typical_run.PICTURE_HEIGHT, typical_run.colour_at)
    page = web.Page(server)
    try:
        web.log("a whole long load")
        # A whole long load: the read's bar, then the decode's, then the palette line and no box.
        page.wait_box(layout.DIALOG_TITLE)
        page.js(NOTE_BARS)
        page.choose_file(long_file)
        seen = bars_of_load(page, "the long load to end")
        reading = [shown for shown in seen if shown[0].startswith("Reading \u201Clong.png\u201D: ")]
        decoding = [shown for shown in seen if shown[0].startswith("Decoding \u201Clong.png\u201D: row ")]
        web.check(reading and decoding and seen == reading + decoding, f"the bars of the long load: {seen}")
        web.check(all(whole == GIB and text.endswith("of 1024 MiB") for text, _, whole in reading)
                  and all(whole == HEIGHT and text.endswith(f"of {HEIGHT}") for text, _, whole in decoding),
                  f"the bars' wholes: {seen}")
        for part in (reading, decoding):
            web.check([value for _, value, _ in part] == sorted(value for _, value, _ in part), f"a bar going back: {part}")
        web.wait_for(lambda: page.clipboard().startswith("{0,"), "the palette line of the long file")
        palette_line = page.clipboard()
        web.wait_for(lambda: page.status().startswith("Image charg\u00E9e : "), "the long load's status")
        status = page.status()

        web.log("a later load cancelled")
        # A later load cancelled while decoding: back to the program, nothing changed.
        press_load_image(page)
        page.choose_file(long_file)
        cancel_when(page, "Decoding")
        web.wait_for(lambda: page.box() is None, "the box gone after Cancel")
        web.check(page.alive() and page.clipboard() == palette_line and page.status() == status,
                  "the program as it was after a cancelled later load")
        web.wait_for(lambda: page.screen_pixels(60, 60)[50][50] == COLOUR,
                     f"the long file's picture still shown ({page.screen_pixels(60, 60)[50][50]})")
        page.click(page.control(1))
        web.wait_for(lambda: "F1 to Quit Clipmill" in page.push_buttons(), "the program to answer")
        page.tap("F1")

        # At the first load, Cancel while reading, or while decoding, ends the program.
        for words in ("Reading", "Decoding"):
            web.log(f"the first load cancelled while {words.lower()}")
            page.driver.get(server.origin + "/")
            page.choose_file(long_file)
            cancel_when(page, words)
            page.wait_ended(f"Cancel while {words.lower()} at the first load")
    finally:
        page.close()


if __name__ == "__main__":
    web.run(test)
