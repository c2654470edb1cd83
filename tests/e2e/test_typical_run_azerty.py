"""The typical run on an AZERTY layout, saving with the key labelled Z there (the same physical key as W
on QWERTY): the texts are the same as on QWERTY."""

import clipmill_e2e as e2e
import typical_run

if __name__ == "__main__":
    e2e.main(lambda: typical_run.run("fr", "z"))
