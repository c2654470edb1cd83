"""Loading through the real dialog. A picture of 36 colours, written as PNG but named .bmp, loads (the content
decides the format), puts exactly its palette line on the clipboard and says so in the status bar; a picture whose
37th colour is only its last pixel shows the "Information" box with the offer to reduce it, puts nothing on the
clipboard, and the program ends with exit code 0 once the offer is declined with Escape."""

import os

import clipmill_e2e as e2e

SIDE = 6  # 6 x 6 pixels: 36 of them
INFORMATION_TEXT = ("Nombre de couleur de l'image > 36 = Impossible de transformer en Sprite" + " " * 23
                    + "Il faut reduire le nombre de couleur de l'image avant son Importation" + " " * 7
                    + "Fermeture Automatique du programme" + " " * 6 + "-" + " " * 8
                    + "Merci de relancer le Programme")
QUESTION = "Réduire l'image à 36 couleurs de la calculatrice ?"


def distinct_colour(k):
    return (7 * k, 255 - 5 * k, (37 * k) % 256)


def thirty_six_colours(work):
    picture = os.path.join(work, "thirty six.bmp")
    e2e.write_png(picture, SIDE, SIDE, lambda x, y: distinct_colour(y * SIDE + x))
    indices = [e2e.nearest_palette_index(distinct_colour(k)) for k in range(SIDE * SIDE)] + [0] * (42 - SIDE * SIDE)
    expected = "{0," + ",".join(str(i) for i in indices)
    e2e.check(len(expected) > 86, "the line should carry the matched indices")

    program = e2e.Program()
    try:
        e2e.choose_in_dialog(picture)
        e2e.wait_for(lambda: e2e.clipboard_text() == expected,
                     f"the palette line on the clipboard (have {e2e.clipboard_text()!r}, want {expected!r})")
        window = e2e.wait_window("^TI-83 CE Premium")
        e2e.check(not e2e.find_windows("^Information$"), "36 colours must pass without a message")
        status = e2e.wait_for(lambda: e2e.status_bar_reader(program.process.pid), "the status bar")
        e2e.wait_for(lambda: status() == "Image chargée : 36 couleurs, palette copiée",
                     f"the status bar to say so ({status()!r})")
        program.end_with_escape(window)
    finally:
        program.kill()


def thirty_seven_colours(work):
    picture = os.path.join(work, "thirty seven.png")
    width, height = 10, 10
    last = (width - 1, height - 1)
    e2e.write_png(picture, width, height,
              lambda x, y: distinct_colour(36) if (x, y) == last else distinct_colour((y * width + x) % 36))

    # The clipboard keeps what the run before put there, after that run ended; this run must leave it as it is.
    before = e2e.clipboard_text()
    program = e2e.Program()
    try:
        e2e.choose_in_dialog(picture)
        box = e2e.wait_window("^Information$")
        texts = e2e.labels(program.process.pid)
        e2e.check(INFORMATION_TEXT + "\n" + QUESTION in texts,
                  f"the message text, 249 characters, and the question; labels are {texts!r}")
        e2e.check(len(INFORMATION_TEXT) == 249, "the message is 249 characters long")
        e2e.check(e2e.clipboard_text() == before,
                  f"nothing put on the clipboard: have {e2e.clipboard_text()!r}, had {before!r}")
        e2e.press(box, "Escape")
        program.expect_exit_zero()
    finally:
        program.kill()


def test():
    work = os.environ["CLIPMILL_E2E_WORK"]
    thirty_six_colours(work)
    thirty_seven_colours(work)


if __name__ == "__main__":
    e2e.main(test)
