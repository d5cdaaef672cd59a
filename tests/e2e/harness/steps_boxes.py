"""The steps about the viewer's message boxes."""

import time

from .common import fail, log, wait_for
from .registry import step


@step("box")
def answer_box(run, caption, answer):
    """A message box with that caption shows; it is answered "yes", "no" or "ok" with the keys
    that the boxes take for that answer: the binary's own boxes', or the desktop's where it
    shows them (zenity's on Wayland)."""
    keys = getattr(run.display, "box_keys", run.binary.box_keys)[answer]
    run.display.answer_box(caption, keys, 60, run.session.tree,
                           alive=lambda: run.viewer.poll() is None)


@step("box-shows")
def box_shows(run, caption):
    """The box shows, and is left unanswered."""
    wait_for(f'the "{caption}" box', lambda: run.find_window(caption), 60)
    log(f'"{caption}" box shows; left unanswered')


@step("box-focused")
def box_focused(run, caption):
    """The box shows with the keyboard focus, the last thing the viewer's box watch gives it just
    before it closes its connection; it is left unanswered."""
    box = wait_for(f'the "{caption}" box', lambda: unanswered_box(run, caption), 60)
    wait_for(f'the keyboard focus on the "{caption}" box',
             lambda: run.display.focused() == int(box, 16), 10)
    log(f'"{caption}" box shows with the keyboard focus; left unanswered')


@step("close-box")
def close_box(run, caption):
    """A close request (a manager's close button) to that box, which gives no answer."""
    box = wait_for(f'the "{caption}" box', lambda: run.find_window(caption), 60)
    time.sleep(0.3)
    log(f'"{caption}" box shows; closing it without a button')
    run.close_window(box)
    # The next box may get the closed one's ID at once: the ID with this caption must go.
    wait_for(f'the "{caption}" box to go', lambda: dict(run.windows()).get(box) != caption, 10)


def unanswered_box(run, caption):
    """A shown box with that caption that no step has answered yet (X may hand an answered box's
    ID to the next box at once: the mark set on the answered one tells them apart)."""
    return next((window for window, name in run.windows() if name == caption and
                 not run.display.shown_and_marked(window, run.session.tree)), None)


@step("focused-box")
def answer_focused_box(run, caption, answer):
    """The box gets the keyboard focus by itself, and is answered."""
    box = wait_for(f'the "{caption}" box', lambda: unanswered_box(run, caption), 60)
    run.display.mark(box)
    wait_for(f'the keyboard focus on the "{caption}" box',
             lambda: run.display.focused() == int(box, 16), 10)
    log(f'"{caption}" box shows with the keyboard focus')
    run.hold(run.binary.box_keys[answer], 0.3)
    wait_for(f'the "{caption}" box to go',
             lambda: not run.display.shown_and_marked(box, run.session.tree), 10)


@step("box-class")
def check_box_class(run, caption):
    """The box carries the viewer's X class, "OpenGL", so that a desktop groups it with the
    viewer's window."""
    box = wait_for(f'the "{caption}" box', lambda: unanswered_box(run, caption), 60)
    found = run.x_client("xprop", "-id", box, "WM_CLASS", check=False).strip()
    log(f'"{caption}" box: {found}')
    if not found.endswith('"OpenGL"'):
        fail(f'the "{caption}" box does not carry the class "OpenGL": {found}')
