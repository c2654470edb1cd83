"""The typical run on a QWERTY layout, saving with W."""

import clipmill_e2e as e2e
import typical_run

if __name__ == "__main__":
    e2e.main(lambda: typical_run.run("us", "w"))
