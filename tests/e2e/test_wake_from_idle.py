"""With the accessibility bus on, as on a desktop, the main loop asleep after a second without input wakes for
each thing a person does: a held arrow key moves the selection, a click on "Enter Clipmill" captures the mouse, a
wheel notch widens the selection, and a close request ends the program. Each round starts a fresh program and
loads a picture; the rounds repeat, since a missed wakeup shows only now and then.

Nothing here talks to the program while it sleeps: an accessibility query would itself wake it and hide a missed
wakeup. The screen is read from the X server; that the loop slept and then woke is read from the kernel's count
of the main thread's context switches."""

import os
import time

import clipmill_e2e as e2e

ROUNDS = int(os.environ.get("ROUNDS", "20"))
IDLE_SECONDS = 1.0  # the stimulus: a second with nothing happening before each input
# Once woken, a frame takes a few milliseconds; a missed wakeup waits for ever.
WAKE_TIMEOUT = 10.0
ENTER_BUTTON = e2e.BUTTON_CENTRES["EnterButton"]


def main_thread_switches(pid):
    """How often the main thread has stopped and been woken, voluntarily or not."""
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if "ctxt_switches" in line)
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


def sleep_idle(pid, before_what):
    """Waits until the main thread has slept for IDLE_SECONDS on end (the toolkit's own timers, such as the one
    that looks for a tooltip after the pointer stops, may wake it for a while first); returns its switch count."""
    deadline = time.monotonic() + WAKE_TIMEOUT
    count, since = main_thread_switches(pid), time.monotonic()
    while time.monotonic() - since < IDLE_SECONDS:
        e2e.check(time.monotonic() < deadline, f"the main loop never slept for {IDLE_SECONDS:.0f} s before "
                                               f"{before_what}")
        time.sleep(0.05)
        now = main_thread_switches(pid)
        if now != count:
            count, since = now, time.monotonic()
    return count


def digest(window):
    _, _, width, height = e2e.window_geometry(window)
    return e2e.region_digest(window, (0, 0, width, height))


def expect_change(window, before, what):
    e2e.wait_for(lambda: digest(window) != before, what, WAKE_TIMEOUT)


def one_round(number):
    program = e2e.Program()
    pid = program.process.pid
    try:
        window = e2e.load_stripes()
        x, y, _, _ = e2e.window_geometry(window)

        sleep_idle(pid, "the arrow key")
        shown = digest(window)
        e2e.key_down("Right")
        try:
            expect_change(window, shown, f"round {number}: the arrow key to move the selection")
        finally:
            e2e.key_up("Right")

        # The pointer comes to rest over the button first, so that only the click itself can wake the loop.
        e2e.move_mouse(x + ENTER_BUTTON[0], y + ENTER_BUTTON[1])
        sleep_idle(pid, "the click")
        shown = digest(window)
        e2e.click_here(1)
        expect_change(window, shown, f"round {number}: the click to capture the mouse")

        asleep = sleep_idle(pid, "the wheel notch")
        e2e.click_here(4)  # one notch away from the user: one pixel wider
        e2e.wait_for(lambda: main_thread_switches(pid) != asleep, f"round {number}: the wheel to wake the loop",
                     WAKE_TIMEOUT)
        # Awake now, so the tree may be read: the notch counted once, as the next refresh shows.
        e2e.hold_until(window, "Right", lambda: "Sprite Taille 33x32" in e2e.labels(pid),
                       f"round {number}: the refresh to show the notch's width")

        sleep_idle(pid, "the close request")
        e2e.close_request(window)
        code = program.wait_exit(WAKE_TIMEOUT)
        e2e.check(code == 0, f"round {number}: exit code {code} after the close request")
    finally:
        program.kill()


def test():
    for number in range(1, ROUNDS + 1):
        one_round(number)


if __name__ == "__main__":
    e2e.main(test)
