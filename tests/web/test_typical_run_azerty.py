#!/usr/bin/python3
"""The typical run in the page on an AZERTY keyboard: the key that types "z" there (the physical W key) saves, and
the texts are the same as on QWERTY."""

import web_typical_run

if __name__ == "__main__":
    web_typical_run.main("fr")
