#!/usr/bin/python3
"""The typical run on a keyboard without F1: the page losing the focus takes the browser's pointer lock away,
which frees the mouse and enables both exports as F1 does."""

import web_page as web  # noqa: I001  (puts tests/harness and tests/e2e on the path)
import web_typical_run


def lose_focus(page):
    """Another tab comes to the front, so that the page loses the focus and with it the pointer lock; then the
    page's tab comes back to the front."""
    web.check(page.locked(), "the pointer captured before the page loses the focus")
    page_tab = page.driver.current_window_handle
    page.driver.switch_to.new_window("tab")
    page.driver.get("about:blank")
    page.driver.close()
    page.driver.switch_to.window(page_tab)
    web.wait_for(lambda: not page.locked(), "the pointer lock gone with the focus")

if __name__ == "__main__":
    web.run(lambda server, work: web_typical_run.run(server, work, "us", free_with=lose_focus))
