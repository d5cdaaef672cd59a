#!/usr/bin/python3
"""End-to-end cases of the real viewer under real window managers (openbox, xfwm4 without its
compositor, mutter in X11 mode in a D-Bus session of its own) and on a bare server: each test
starts its own Xvfb and, on it, the window manager, then runs the case's steps against the
viewer. The window managers frame (reparent) the viewer's windows, so windows are looked for in
the whole tree. A manager that is not installed makes its cases skip (exit 77). The Windows
build (--binary win32) runs its cases of the table under openbox."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BARE, BOTH, DESKTOPS, OPENBOX, WINDOW_MANAGERS, Case, Fail, Log,  # noqa: E402
                     Main, Step, Xvfb)

SMALL = Xvfb("1024x768x16")
LARGE = Xvfb("1280x1024x24")


def TopLevel(run, window):
    """The root's child that holds window: the manager's frame, or the window itself."""
    current = window
    while True:
        info = run.X("xwininfo", "-children", "-id", current)
        parent = next(line for line in info.splitlines()
                      if line.strip().startswith("Parent window id:"))
        if "(the root window)" in parent:
            return current
        current = parent.split()[3]


def FrameExtents(run):
    text = run.X("xprop", "-id", run.window, "_NET_FRAME_EXTENTS", check=False)
    if "=" not in text:
        return (0, 0, 0, 0)
    return tuple(int(part) for part in text.split("=", 1)[1].split(","))


@Step("frame-origin")
def CheckFrameOrigin(run):
    """The outer corner of the framed window (the client's corner less _NET_FRAME_EXTENTS) is at
    the origin where the manager puts it there. The Windows build under Wine is reported only:
    Wine asks for its client area where the Windows frame would put it (at 4, 23, with static
    gravity), and the manager draws its own, thinner frame around that."""
    x, y, _, _ = run.Geometry(run.window)
    left, _, top, _ = FrameExtents(run)
    corner = (x - left, y - top)
    Log(f"{run.session.name}: client at ({x}, {y}), frame extents left {left} top {top}: "
        f"outer corner at {corner}")
    if run.session.frame_at_origin and run.binary.name == "linux" and corner != (0, 0):
        Fail(f"the frame's outer corner is at {corner}, not at the origin")


def OnScreen(run, window):
    """Whether a window shows on the screen: larger than a pixel, and not placed off it."""
    x, y, width, height = run.Geometry(hex(window))
    return width > 1 and height > 1 and x + width > 0 and y + height > 0


@Step("on-top")
def CheckOnTop(run):
    """No other shown top-level window stands above the viewer's: its frame is the topmost of the
    root's children that hold a shown, named window (the managers keep windows of their own, some
    of them above every client)."""
    holders = {int(TopLevel(run, window), 16) for window, name in run.Windows()
               if not name.lower().startswith(run.session.name)}
    # XQueryTree, and so xwininfo, lists the root's children bottommost first.
    stack = [int(line.strip().split()[0], 16) for line in
             run.X("xwininfo", "-root", "-children").splitlines()
             if line.strip().startswith("0x")]
    shown = [window for window in stack if window in holders and OnScreen(run, window)]
    top = int(TopLevel(run, run.window), 16)
    if not shown or shown[-1] != top:
        Fail(f"the viewer's window {top:#x} is not above every other: {shown[-4:]}")


CASES = {
    "fullscreen-f1": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("wait", 1.0),
        ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("key", "F1"),
        ("viewer",), ("wait", 1.0),
        ("key", "F1"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("wait", 0.5),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "fallback-close-button": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("frame-origin",), ("wait", 1.0),
        ("shot", "windowed"), ("scene", "windowed"), ("banner", "windowed"),
        ("close",), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "fallback-no": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], sessions=DESKTOPS, binaries=BOTH),
    # A box closed without a button gives no answer: the question keeps fullscreen, the fallback
    # question closes the program.
    "question-closed": Case(server=SMALL, steps=[
        ("close-box", "Start FullScreen?"),
        ("viewer",), ("geometry", "fullscreen"), ("wait", 0.5),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # On a bare server the focus is nowhere once the display window has gone: the box after a
    # failed open takes the focus itself.
    "images-missing": Case(server=LARGE, images="none", steps=[
        ("box", "Start FullScreen?", "no"),
        ("focused-box", "ERROR", "ok"),
    ], sessions=DESKTOPS, binaries=BOTH),
    "fallback-closed": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("close-box", "Vabu GL"),
        ("box", "ERROR", "ok"),
    ], sessions=DESKTOPS),
    # Held keys stay held while another window has the focus; a key let go meanwhile is released
    # when the viewer gets the focus back. How far a held arrow has turned the scene depends on
    # the frame rate, and a turned scene moves the spinning parts out of the part that comparisons
    # leave out: so the view is put back with O, and a key that still acts turns it away again.
    "held-keys": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5), ("shot", "first"),
        ("keydown", "Right"), ("wait", 0.3), ("other-window",), ("turning", "away"),
        ("keyup", "Right"), ("focus-back",), ("wait", 0.3), ("key", "o"),
        ("shot", "back-1"), ("same", "first", "back-1"),
        ("wait", 0.7), ("shot", "back-2"), ("same", "back-1", "back-2"),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS),
    "minimise-restore": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("minimise",), ("wait", 1.0), ("restore",), ("wait", 0.5),
        ("shot", "restored"), ("scene", "restored"),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS),
    # A viewer killed while its question is up takes its box with it.
    "killed-during-question": Case(server=LARGE, steps=[
        ("box-shows", "Start FullScreen?"), ("signal", signal.SIGKILL), ("nothing-left",),
    ], exit=-signal.SIGKILL, sessions=(BARE, OPENBOX)),
    "hung-up-during-question": Case(server=LARGE, steps=[
        ("box-shows", "Start FullScreen?"), ("signal", signal.SIGHUP), ("nothing-left",),
    ], exit=-signal.SIGHUP, sessions=(BARE,)),
    # The keypad's arrows act as arrows with NumLock off.
    "keypad-arrows": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 1.0),
        ("keydown", "KP_Left"), ("turning", "held"), ("keyup", "KP_Left"),
        ("key", "Escape"), ("gone",),
    ], sessions=(BARE, OPENBOX)),
    # Quick taps as soon as the window has the focus: the fullscreen window, then the rebuilt
    # windowed one, then Escape the moment the fullscreen one is back.
    "early-keys": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("early-key", "F1", 0),
        ("viewer",),
        ("early-key", "F1", 0),
        ("viewer",), ("geometry", "fullscreen"),
        ("early-key", "Escape", 0), ("gone",),
    ], sessions=DESKTOPS),
}

if __name__ == "__main__":
    sys.exit(Main(CASES, __doc__))
