#!/usr/bin/python3
"""The typical run in the page on a QWERTY keyboard: W saves; the texts are the desktop program's."""

import web_typical_run

if __name__ == "__main__":
    web_typical_run.main("us")
