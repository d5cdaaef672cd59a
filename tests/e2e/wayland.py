#!/usr/bin/python3
"""End-to-end cases of the real viewer on a Wayland desktop: weston on its headless backend, with
Xwayland, and the viewer started as in a Wayland session (WAYLAND_DISPLAY and XDG_RUNTIME_DIR set,
DISPLAY naming Xwayland), so that it runs through Xwayland on SDL's X11 driver.

Headless weston has no keyboard and no pointer. Its window manager keeps Xwayland's input focus
on no window (it puts the focus back whenever a client moves it), so a key sent through XTEST
reaches no window, and Xwayland 22 dies of a pointer event sent through XTEST. What is checked is
what needs no input: the question box shows; closed without a button (a close request, which is
no input) it gives no answer, and the viewer opens fullscreen, covering the output, and draws the
scene; SIGTERM or a close request ends it with 0 and leaves the output's size as it was. A SIGTERM
sent while the question is up takes the box down and ends the viewer at once. Keys, the windowed
mode and F1 are not checked here (desktops.py checks them on X servers). Weston 10's window
manager now and then drops a request for fullscreen that reaches it after the map but before the
window's surface, so the viewer marks its window fullscreen before mapping it, which the cases
check in weston's log. The viewer on SDL's Wayland driver, which SDL_VIDEODRIVER=wayland chooses,
is checked under sway (native_wayland.py): weston's headless backend offers no seat, and SDL's
Wayland driver fails there. Without weston or Xwayland, or where they cannot run, the cases skip
(exit 77) and say why."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (VIEWER_TITLE, WAYLAND, Case, Weston, check_geometry, fail, log,  # noqa: E402
                     main, step, wait_for)

QUESTION = "Start FullScreen?"


@step("drawn")
def drawn(run):
    """The viewer's window shows and draws; nothing has the keyboard focus here."""
    run.window = wait_for("the viewer's window", lambda: run.find_window(VIEWER_TITLE), 60)
    log(f"viewer window {run.window} shows")
    wait_for("the viewer's first frames", run.scene_drawn, 60)


def stated_fullscreen_at_map(run):
    """Whether, by the trace of weston's window manager, the window's _NET_WM_STATE held
    fullscreen when its map request came. A change weston saw before the map says so; one made
    before weston watched the window is read by weston at the map, untraced, and shows as the
    first decoration it draws after the map, unless a request to change the state came in
    between."""
    window = int(run.window, 16)
    stated, mapped = False, False
    for line in run.server.log_text().splitlines():
        if not mapped:
            if f"XCB_PROPERTY_NOTIFY: window {window}, _NET_WM_STATE:" in line:
                stated = "_NET_WM_STATE_FULLSCREEN" in line
            mapped = f"XCB_MAP_REQUEST (window {window}," in line
        elif "XCB_CLIENT_MESSAGE (_NET_WM_STATE " in line and line.endswith(f"win {window})"):
            return stated
        elif f"XWM: draw decoration, win {window}," in line:
            return stated or line.endswith(", fullscreen")
    return mapped and stated


@step("stated-at-map")
def stated_at_map(run):
    """By weston's log, the window was marked fullscreen (_NET_WM_STATE) when weston's window
    manager was asked to map it: weston drops a request for fullscreen that comes after the map
    but before the window's Wayland surface, which on a busy machine it often does."""
    if not stated_fullscreen_at_map(run):
        fail("the window was not marked fullscreen when weston was asked to map it "
             f"(see {run.server.log})")
    log("the window was marked fullscreen before weston mapped it")


def covers_screen(run):
    screen = tuple(int(side) for side in run.screen_size().split("x"))
    return run.geometry(run.window) == (0, 0) + screen


@step("fills-output")
def fills_output(run):
    """The window covers the output within a moment: weston makes it fullscreen after it has
    mapped it where its shell places windows."""
    deadline = time.monotonic() + 10
    while not covers_screen(run) and time.monotonic() < deadline:
        time.sleep(0.1)
    check_geometry(run, "fullscreen")


CASES = {
    "question-closed": Case(server=Weston("1024x768"), steps=[
        ("close-box", QUESTION),
        ("drawn",), ("stated-at-map",), ("fills-output",), ("frames-drawn",),
        ("shot", "fullscreen"), ("scene", "fullscreen"), ("banner", "fullscreen"),
        ("signal", signal.SIGTERM), ("gone",), ("screen", "1024x768"),
    ], sessions=(WAYLAND,)),
    # A Wayland desktop of today's common size, where 1024x768 is one of the modes Xwayland makes
    # up; weston gives a fullscreen window the whole output.
    "large-output": Case(server=Weston("1920x1080"), steps=[
        ("close-box", QUESTION),
        ("drawn",), ("stated-at-map",), ("fills-output",), ("frames-drawn",),
        ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("close",), ("gone",), ("screen", "1920x1080"),
    ], sessions=(WAYLAND,)),
    "sigterm-during-question": Case(server=Weston("1024x768"), steps=[
        ("box-shows", QUESTION), ("signal", signal.SIGTERM), ("ends-within", 2),
        ("nothing-left",),
    ], sessions=(WAYLAND,)),
}

if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
