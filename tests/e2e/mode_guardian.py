#!/usr/bin/python3
"""The display mode on a display whose mode really switches (Xorg's dummy driver, 1280x1024 by
default): it is back once the last fullscreen viewer is gone, however and in whatever order two
viewers end; it is back by the time the teardown destroys the window; and a viewer whose
display-mode guardian is missing says so once and still restores the mode on an orderly end."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e

DESKTOP = "1280x1024"
ENDINGS = {"escape": None, "sigterm": signal.SIGTERM, "sigkill": signal.SIGKILL}
ORDERS = {"a-then-b": (0, 1), "b-then-a": (1, 0)}
TWO_VIEWER_CASES = [f"two-viewers-{order}-{ending}" for order in ORDERS for ending in ENDINGS]
CASES = TWO_VIEWER_CASES + ["restore-before-destroy", "guardian-missing"]
MISSING_GUARDIAN_LINE = "korvintasel-mode-guardian not found beside the viewer"


def StartFullscreen(run, earlier=None):
    """Starts a viewer, answers Yes, and waits for its window (other than earlier) to draw."""
    run.StartViewer()
    run.Step(("box", "Start FullScreen?", "yes"))
    run.window = earlier
    run.Step(("viewer",))
    run.Step(("screen", "1024x768"))


def FocusSteadily(run):
    """Gives the viewer's window the keyboard focus and waits until it has kept it for a moment:
    on a bare server the other fullscreen viewer, busy with the focus change, may take it back,
    and a key pressed then would end the wrong viewer."""
    for _ in range(10):
        run.X("xdotool", "windowfocus", "--sync", run.window)
        time.sleep(0.5)
        if run.ViewerHasFocus():
            return
        e2e.Log(f"viewer {run.name} lost the keyboard focus again; focusing it anew")
    e2e.Fail(f"viewer {run.name} does not keep the keyboard focus")


def PressEscape(run):
    """Escape into the viewer's window, pressed again as a person would while it runs on."""
    for _ in range(3):
        FocusSteadily(run)
        run.Hold("Escape", 0.3)
        try:
            return run.viewer.wait(5)
        except subprocess.TimeoutExpired:
            e2e.Log(f"viewer {run.name} runs on after Escape; pressing again")
    e2e.Fail(f"viewer {run.name} did not end on Escape")


def End(run, ending):
    if ENDINGS[ending] is None:
        code, expected = PressEscape(run), 0
    else:
        run.viewer.send_signal(ENDINGS[ending])
        expected = 0 if ending == "sigterm" else -signal.SIGKILL
        try:
            code = run.viewer.wait(30)
        except subprocess.TimeoutExpired:
            e2e.Fail(f"viewer {run.name} did not end")
    e2e.Log(f"viewer {run.name} ended with {code}")
    if code != expected:
        e2e.Fail(f"viewer {run.name} ended with {code}, not {expected}")


def CheckDesktopBack(run):
    run.Step(("screen", DESKTOP))
    leftover = [name for _, name in run.Windows()]
    if leftover:
        e2e.Fail(f"windows left on the screen after the viewers ended: {leftover}")


def TwoViewers(case, runs):
    order, ending = case[len("two-viewers-"):].rsplit("-", 1)
    StartFullscreen(runs[0])
    StartFullscreen(runs[1], runs[0].window)
    for index in ORDERS[order]:
        End(runs[index], ending)
    CheckDesktopBack(runs[0])


def RestoreBeforeDestroy(run, options):
    width, height = DESKTOP.split("x")
    result = subprocess.run([options.restore_probe, width, height], cwd=run.workdir,
                            env=run.Environment(), capture_output=True, text=True, timeout=60)
    e2e.Log(f"restore-before-destroy said: {result.stdout.strip()} {result.stderr.strip()}")
    if result.returncode != 0:
        e2e.Fail("the desktop mode was not back when the window was destroyed")


def GuardianMissing(run, options):
    """The viewer alone in a folder of its own: it runs, restores on Escape, and says once that
    a crash would leave the mode switched, though F1 switches the display twice."""
    alone = tempfile.mkdtemp(prefix="e2e-guardian-missing-")
    options.viewer = shutil.copy(options.viewer, alone)
    StartFullscreen(run)
    for mode in ("windowed", "fullscreen"):
        run.X("xdotool", "windowfocus", "--sync", run.window)
        run.Step(("key", "F1"))
        run.Step(("viewer",))
        run.Step(("screen", DESKTOP if mode == "windowed" else "1024x768"))
    End(run, "escape")
    CheckDesktopBack(run)
    shutil.rmtree(alone, ignore_errors=True)
    with open(os.path.join(options.logs, f"{run.name}.viewer.log"), errors="replace") as log:
        said = log.read().count(MISSING_GUARDIAN_LINE)
    if said != 1:
        e2e.Fail(f"the missing guardian was reported {said} times, not once")


def Execute(case, options, runs):
    server = e2e.XServer("xorg", None, options.logs, case, range(71, 80))
    server.Start()
    for run in runs:
        run.server = server
        run.PrepareImages()
    if case in TWO_VIEWER_CASES:
        TwoViewers(case, runs)
    elif case == "restore-before-destroy":
        RestoreBeforeDestroy(runs[0], options)
    else:
        GuardianMissing(runs[0], options)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("--viewer", help="the viewer binary")
    parser.add_argument("--restore-probe", help="the restore-before-destroy program")
    parser.add_argument("--images", help="the repository's img folder")
    parser.add_argument("--out", help="folder for screenshots and logs")
    parser.add_argument("case", nargs="?", choices=CASES)
    options = parser.parse_args()
    if options.list:
        print(";".join(CASES), end="")
        return 0
    if os.geteuid() != 0:
        print("Xorg with the dummy driver takes its configuration only from root: skipped")
        return e2e.SKIPPED
    e2e.PrepareOutput(options, ("viewer", "restore_probe", "images", "out"))
    options.binary = "linux"
    options.workdir = None
    runs = []
    for viewer in ("a", "b"):
        name = f"{options.case}-{viewer}"
        e2e.CASES[name] = ("xorg-dummy", "all", [], 0)
        runs.append(e2e.Run(name, options))
    try:
        Execute(options.case, options, runs)
        e2e.Log("passed")
        return 0
    except (e2e.CaseFailed, subprocess.SubprocessError, OSError) as failure:
        e2e.Log(f"FAILED: {failure}")
        for run in runs:
            run.Report()
        return 1
    finally:
        server = runs[0].server
        for run in runs:
            run.server = None
            run.Cleanup()
        if server is not None:
            server.Stop()


if __name__ == "__main__":
    sys.exit(main())
