#!/usr/bin/python3
"""The display mode on a display whose mode really switches (Xorg's dummy driver, 1280x1024 by
default): it is back once the last fullscreen viewer is gone, however and in whatever order two
viewers end; it is back by the time the teardown destroys the window; and a viewer whose
display-mode guardian is missing says so once and still restores the mode on an orderly end."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Case, Fail, Log, Main, Step, XorgDummy  # noqa: E402

XORG = XorgDummy()
DESKTOP = "1280x1024"
MISSING_GUARDIAN_LINE = "korvintasel-mode-guardian not found beside the viewer"


def FocusSteadily(run):
    """Gives the viewer's window the keyboard focus and waits until it has kept it for a moment:
    on a bare server the other fullscreen viewer, busy with the focus change, may take it back,
    and a key pressed then would end the wrong viewer."""
    for _ in range(10):
        run.X("xdotool", "windowfocus", "--sync", run.window)
        time.sleep(0.5)
        if run.ViewerHasFocus():
            return
        Log(f"viewer {run.current} lost the keyboard focus again; focusing it anew")
    Fail(f"viewer {run.current} does not keep the keyboard focus")


def PressEscape(run):
    """Escape into the viewer's window, pressed again as a person would while it runs on."""
    for _ in range(3):
        FocusSteadily(run)
        run.Hold("Escape", 0.3)
        try:
            return run.viewer.wait(5)
        except subprocess.TimeoutExpired:
            Log(f"viewer {run.current} runs on after Escape; pressing again")
    Fail(f"viewer {run.current} did not end on Escape")


# How the "end" step ends a viewer: the signal sent (None: Escape pressed) and the exit status
# the viewer must end with.
ENDINGS = {"escape": (None, 0), "sigterm": (signal.SIGTERM, 0),
           "sigkill": (signal.SIGKILL, -signal.SIGKILL)}


@Step("end")
def End(run, ending):
    """The current viewer is ended, by Escape or a signal, and ends with the status expected."""
    sent, expected = ENDINGS[ending]
    if sent is None:
        code = PressEscape(run)
    else:
        run.viewer.send_signal(sent)
        try:
            code = run.viewer.wait(30)
        except subprocess.TimeoutExpired:
            Fail(f"viewer {run.current} did not end")
    Log(f"viewer {run.current} ended with {code}")
    if code != expected:
        Fail(f"viewer {run.current} ended with {code}, not {expected}")


@Step("restore-probe")
def RestoreBeforeDestroy(run):
    """The probe program finds the desktop mode back when the window is destroyed."""
    width, height = DESKTOP.split("x")
    result = subprocess.run([run.options.restore_probe, width, height], cwd=run.workdir,
                            env=run.Environment(), capture_output=True, text=True, timeout=60)
    Log(f"restore-before-destroy said: {result.stdout.strip()} {result.stderr.strip()}")
    if result.returncode != 0:
        Fail("the desktop mode was not back when the window was destroyed")


@Step("alone")
def Alone(run):
    """The viewers started from now on are a copy of the viewer alone in a folder of its own,
    without its guardian."""
    alone = tempfile.mkdtemp(prefix="e2e-guardian-missing-")
    run.scratch.append(alone)
    run.viewer_path = shutil.copy(run.viewer_path, alone)


@Step("said-once", after_end=True)
def SaidOnce(run, line):
    """The current viewer's output holds that line once."""
    with open(run.ViewerLog(), errors="replace") as log:
        said = log.read().count(line)
    if said != 1:
        Fail(f'"{line}" was said {said} times, not once')


def Fullscreen(viewer):
    """A viewer started, Yes answered, its window drawing and the display switched."""
    return [("start", viewer), ("box", "Start FullScreen?", "yes"), ("viewer",),
            ("screen", "1024x768")]


def TwoViewers(order, ending):
    """Two fullscreen viewers, ended in that order, that way; the desktop mode is back."""
    steps = Fullscreen("a") + Fullscreen("b")
    for viewer in order:
        steps += [("current", viewer), ("end", ending)]
    return Case(server=XORG, steps=steps + [("screen", DESKTOP)], start=False,
                exit=ENDINGS[ending][1])


CASES = {f"two-viewers-{order}-{ending}": TwoViewers(viewers, ending)
         for order, viewers in (("a-then-b", "ab"), ("b-then-a", "ba")) for ending in ENDINGS}
CASES.update({
    "restore-before-destroy": Case(server=XORG, steps=[("restore-probe",)], start=False),
    # F1 switches the display twice, yet the missing guardian is reported once.
    "guardian-missing": Case(server=XORG, steps=[("alone",)] + Fullscreen("a") + [
        ("focus",), ("key", "F1"), ("viewer",), ("screen", DESKTOP),
        ("focus",), ("key", "F1"), ("viewer",), ("screen", "1024x768"),
        ("end", "escape"), ("screen", DESKTOP), ("said-once", MISSING_GUARDIAN_LINE),
    ], start=False),
})

# Display numbers of their own, away from the other tables' servers.
DISPLAYS = {"linux": range(71, 80)}

if __name__ == "__main__":
    sys.exit(Main(CASES, __doc__, DISPLAYS))
