#!/usr/bin/python3
"""End-to-end cases of the real viewer on a server without a window manager, against the Linux
binary and (--binary win32) the Windows one under Wine: each case starts its own X server (an
Xvfb, or Xorg on the dummy driver where the display mode must really switch), runs the viewer in
a fresh working directory, answers its message boxes with key presses as a person would, checks
the window, the display mode and the picture, ends the viewer one way or another and checks its
exit status: 0 for a run the user ended, 1 for one that could not open its window."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BOTH, LLVMPIPE, OPENBOX, PLAIN, SOFTPIPE, Case, NoDisplay,  # noqa: E402
                     XorgDummy, Xvfb, fail, log, main, step, unanswered_box, wait_for)

# The drawing cases run on softpipe too, their pictures held against llvmpipe's.
BOTH_DRIVERS = (LLVMPIPE, SOFTPIPE)

SMALL = Xvfb("1024x768x16")
LARGE = Xvfb("1280x1024x24")
XORG = XorgDummy()
NONE = NoDisplay()


@step("box-awaits-offer")
def answer_box_after_offer(run, caption, answer):
    """The Windows program's box under Wine waits for a window manager's offer of the focus
    (ICCCM's WM_TAKE_FOCUS) and stays unfocused without one; offered it, as a manager would, it
    takes the focus and is answered."""
    box = wait_for(f'the "{caption}" box', lambda: unanswered_box(run, caption), 60)
    run.display.mark(box)
    hints = run.x_client("xprop", "-id", box, "WM_HINTS", "WM_PROTOCOLS", check=False)
    log(f'"{caption}" box shows: {" ".join(hints.split())}')
    if "input focus: False" not in hints or "WM_TAKE_FOCUS" not in hints:
        fail(f'the "{caption}" box does not wait for an offer of the focus: {hints}')
    # Two seconds without the focus: a box that Wine focused by itself would have it by then.
    deadline = time.monotonic() + 2.0
    while time.monotonic() < deadline:
        if run.display.focused() == int(box, 16):
            fail(f'the "{caption}" box took the focus without an offer: Wine focuses such boxes '
                 "now, and docs/desktops.md must say so")
        time.sleep(0.1)
    log(f'"{caption}" box still unfocused after 2 s; offering it the focus')
    run.x_client(run.options.close_request, box, "WM_TAKE_FOCUS")
    wait_for(f'the keyboard focus on the "{caption}" box',
             lambda: run.display.focused() == int(box, 16), 10)
    run.hold(run.binary.box_keys[answer], 0.3)
    wait_for(f'the "{caption}" box to go',
             lambda: not run.display.shown_and_marked(box, run.session.tree), 10)


def altgr_held(layout):
    """AltGr (ISO_Level3_Shift on a layout that has it) held, as for typing a third-level
    character, and keys pressed while it is held: each acts, and stops once let go with AltGr
    still down. The viewer starts on that layout."""
    steps = [("keyboard-layout", layout), ("start", ""), ("box", "Start FullScreen?", "no"),
             ("viewer",), ("frames-drawn",), ("keydown", "ISO_Level3_Shift")]
    for key in ("Right", "z"):
        steps += [("keydown", key), ("turned",), ("keyup", key), ("stops", f"{key}-let-go")]
    return steps + [("keyup", "ISO_Level3_Shift"), ("key", "Escape"), ("gone",)]


# The broken-OpenGL cases' settings break the OpenGL of the Linux backend; Wine's own OpenGL
# breaks in ways of its own, so they are the Linux binary's alone.
CASES = {
    "fullscreen-yes": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("frames-drawn",), ("shot", "fullscreen"),
        ("scene", "fullscreen"), ("banner", "fullscreen"),
        ("key", "Escape"),
    ], binaries=BOTH, drivers=BOTH_DRIVERS),
    "fallback-yes": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("screen", "1280x1024"), ("frames-drawn",),
        ("shot", "windowed"),
        ("key", "Escape"),
    ], binaries=BOTH),
    "fallback-no": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], exit=1, binaries=BOTH),
    "windowed-escape": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("frames-drawn",), ("shot", "windowed"),
        ("scene", "windowed"), ("banner", "windowed"),
        ("key", "Escape"), ("gone",),
    ], binaries=BOTH, drivers=BOTH_DRIVERS),
    "windowed-close-request": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("close",),
    ], binaries=BOTH),
    "windowed-sigterm": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("signal", signal.SIGTERM),
    ]),
    "windowed-sigint": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("signal", signal.SIGINT),
    ]),
    "f1-fallback": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("frames-drawn",),
        ("key", "F1"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("frames-drawn",),
        ("key", "F1"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], exit=1, binaries=BOTH),
    "images-missing": Case(server=LARGE, images="none", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"),
    ], exit=1, binaries=BOTH),
    # Wine gives its framed windows the focus only when a window manager offers it: the Windows
    # program's box after a failed open stays unfocused on a server without one (Wine's, not the
    # program's, which asks for the foreground), and takes the focus once offered.
    "box-awaits-offer": Case(server=LARGE, images="none", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box-awaits-offer", "ERROR", "ok"),
    ], exit=1, binaries=("win32",)),
    "image-corrupt": Case(server=LARGE, images="corrupt", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "Error", "ok"),
        ("viewer",), ("geometry", "windowed"), ("frames-drawn",), ("shot", "corrupt"),
        ("scene", "corrupt"),
        ("key", "Escape"),
    ], binaries=BOTH),
    "scene-controls": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",), ("shot", "first-view"), ("scene", "first-view"),
        # A held arrow turns 0.6 degrees a frame at hundreds of frames a second: held only until
        # the picture has changed, the turn stays well short of a whole one, which would look
        # like no turn at all. Each toggle's picture is waited for (by its comparison), since a
        # new OpenGL state can take seconds to show where frames are slow.
        ("turn", "Right", "first-view", "turned"),
        ("key", "o"), ("shot", "reset"), ("same", "first-view", "reset"),
        ("key", "l"), ("shot", "lighting"), ("differs", "reset", "lighting"),
        ("key", "l"), ("shot", "unlit"), ("same", "reset", "unlit"),
        ("key", "b"), ("shot", "blending"), ("differs", "reset", "blending"),
        ("key", "b"), ("shot", "unblended"), ("same", "reset", "unblended"),
        ("key", "g"), ("shot", "fog"), ("differs", "reset", "fog"),
        ("key", "g"), ("shot", "linear-fog"), ("differs", "fog", "linear-fog"),
        ("key", "f"), ("shot", "fog-off"), ("same", "reset", "fog-off"),
        ("key", "Escape"),
    ], binaries=BOTH, drivers=BOTH_DRIVERS),
    # AltGr's keys are plain keys, on a bare server and under a window manager.
    "altgr-held-de": Case(server=LARGE, start=False, steps=altgr_held("de"),
                          sessions=(PLAIN, OPENBOX), binaries=BOTH),
    "altgr-held-fr": Case(server=LARGE, start=False, steps=altgr_held("fr"),
                          sessions=(PLAIN, OPENBOX), binaries=BOTH),
    "mode-switch-escape": Case(server=XORG, steps=[
        ("screen", "1280x1024"),
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("frames-drawn",),
        ("shot", "fullscreen"),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH),
    "mode-switch-close-request": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("frames-drawn",),
        ("close",), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH),
    # The X server gone under the running viewer, in its frame loop or with a box up: it ends
    # with 1.
    "server-gone-windowed": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("server-gone", 10),
    ], exit=1, core_dumps=True),
    "server-gone-at-question": Case(server=LARGE, steps=[
        ("box-shows", "Start FullScreen?"),
        ("server-gone", 10),
    ], exit=1, core_dumps=True),
    "server-gone-at-reader-box": Case(server=LARGE, images="corrupt", steps=[
        ("box", "Start FullScreen?", "no"), ("box-shows", "Error"),
        ("server-gone", 10),
    ], exit=1, core_dumps=True),
    "mode-switch-sigterm": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("frames-drawn",),
        ("signal", signal.SIGTERM), ("gone",), ("screen", "1280x1024"),
    ]),
    "mode-switch-f1": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("frames-drawn",),
        ("shot", "fullscreen"),
        ("key", "F1"),
        ("viewer",), ("screen", "1280x1024"), ("geometry", "windowed"), ("frames-drawn",),
        ("shot", "windowed"), ("banner", "windowed"),
        ("key", "F1"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("frames-drawn",),
        ("shot", "fullscreen-again"), ("same", "fullscreen", "fullscreen-again"),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH, drivers=BOTH_DRIVERS),
    # Killed outright, the viewer cannot restore the display itself; its guardian process does.
    "mode-switch-sigkill": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("frames-drawn",),
        ("signal", signal.SIGKILL), ("screen", "1280x1024"),
    ], exit=-signal.SIGKILL),
    # An OpenGL driver that cannot serve the display: the server refuses the GLX context that SDL
    # tries while it makes the first window, and the open fails with its box instead of Xlib
    # ending the process.
    "gl-driver-missing": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], exit=1, environment={"LIBGL_DRIVERS_PATH": "/nonexistent"}),
    "gl-indirect-refused": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], exit=1, environment={"LIBGL_ALWAYS_INDIRECT": "1"}),
    "gl-version-impossible": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "ERROR", "ok"), ("gone",),
    ], exit=1, environment={"MESA_GL_VERSION_OVERRIDE": "0.1"}),
    # Without any X server the boxes cannot show: their captions and texts go to standard error,
    # the question keeps fullscreen, the fallback question is not answered, and the run ends.
    "no-display": Case(server=NONE, steps=[
        ("said", "korvintasel: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"),
        ("said", "Start FullScreen?: Would You Like To Run In Fullscreen Mode?"),
        ("said", "ERROR: Program Will Now Close."),
    ], exit=1),
}


# Each binary's cases take display numbers of their own, so that both sets run side by side.
DISPLAYS = {"linux": range(51, 60), "win32": range(61, 70)}

if __name__ == "__main__":
    sys.exit(main(CASES, __doc__, DISPLAYS))
