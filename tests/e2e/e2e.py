#!/usr/bin/python3
"""End-to-end cases of the real viewer on a server without a window manager, against the Linux
binary and (--binary win32) the Windows one under Wine: each case starts its own X server (an
Xvfb, or Xorg on the dummy driver where the display mode must really switch), runs the viewer in
a fresh working directory, answers its message boxes with key presses as a person would, checks
the window, the display mode and the picture, ends the viewer one way or another and checks its
exit status."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BOTH, Case, Main, XorgDummy, Xvfb  # noqa: E402

SMALL = Xvfb("1024x768x16")
LARGE = Xvfb("1280x1024x24")
XORG = XorgDummy()

# The broken-OpenGL cases' settings break the OpenGL of the Linux backend; Wine's own OpenGL
# breaks in ways of its own, so they are the Linux binary's alone.
CASES = {
    "fullscreen-yes": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("wait", 1.0), ("shot", "fullscreen"),
        ("scene", "fullscreen"), ("banner", "fullscreen"),
        ("key", "Escape"),
    ], binaries=BOTH),
    "fallback-yes": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("screen", "1280x1024"), ("wait", 1.0),
        ("shot", "windowed"),
        ("key", "Escape"),
    ], binaries=BOTH),
    "fallback-no": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], binaries=BOTH),
    "windowed-escape": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0), ("shot", "windowed"),
        ("scene", "windowed"), ("banner", "windowed"),
        ("key", "Escape"), ("gone",),
    ], binaries=BOTH),
    "windowed-close-request": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("close",),
    ], binaries=BOTH),
    "windowed-sigterm": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("signal", signal.SIGTERM),
    ]),
    "windowed-sigint": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("signal", signal.SIGINT),
    ]),
    "f1-fallback": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0),
        ("key", "F1"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0),
        ("key", "F1"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], binaries=BOTH),
    "images-missing": Case(server=LARGE, images="none", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"),
    ], binaries=BOTH),
    "image-corrupt": Case(server=LARGE, images="corrupt", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "Error", "ok"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0), ("shot", "corrupt"),
        ("scene", "corrupt"),
        ("key", "Escape"),
    ], binaries=BOTH),
    "scene-controls": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 1.0), ("shot", "first-view"), ("scene", "first-view"),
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
    ], binaries=BOTH),
    "mode-switch-escape": Case(server=XORG, steps=[
        ("screen", "1280x1024"),
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("shot", "fullscreen"),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH),
    "mode-switch-close-request": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("close",), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH),
    "mode-switch-sigterm": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("signal", signal.SIGTERM), ("gone",), ("screen", "1280x1024"),
    ]),
    "mode-switch-f1": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("key", "F1"),
        ("viewer",), ("screen", "1280x1024"), ("geometry", "windowed"), ("wait", 1.0),
        ("shot", "windowed"), ("banner", "windowed"),
        ("key", "F1"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], binaries=BOTH),
    # Killed outright, the viewer cannot restore the display itself; its guardian process does.
    "mode-switch-sigkill": Case(server=XORG, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("signal", signal.SIGKILL), ("screen", "1280x1024"),
    ], exit=-signal.SIGKILL),
    # An OpenGL driver that cannot serve the display: the server refuses the GLX context that SDL
    # tries while it makes the first window, and the open fails with its box instead of Xlib
    # ending the process.
    "gl-driver-missing": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], environment={"LIBGL_DRIVERS_PATH": "/nonexistent"}),
    "gl-indirect-refused": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], environment={"LIBGL_ALWAYS_INDIRECT": "1"}),
    "gl-version-impossible": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "ERROR", "ok"), ("gone",),
    ], environment={"MESA_GL_VERSION_OVERRIDE": "0.1"}),
}


# Each binary's cases take display numbers of their own, so that both sets run side by side.
DISPLAYS = {"linux": range(51, 60), "win32": range(61, 70)}

if __name__ == "__main__":
    sys.exit(Main(CASES, __doc__, DISPLAYS))
