#!/usr/bin/python3
"""The display mode on a display whose mode really switches (Xorg's dummy driver, 1280x1024 by
default): every desktop layout, of one output or two, comes back whichever way the viewer ends,
output by output; it is back once the last fullscreen viewer is gone, however and in whatever order
two viewers end, and not before; a restore the server refuses is reported on the viewer's
standard error; it is back by the time the teardown destroys the window; many rebuilds leave no
guardian behind; and a viewer whose display-mode guardian is missing says so once and still
restores the mode on an orderly end."""

import argparse
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e

DESKTOP = "1280x1024"
ENDINGS = {"escape": None, "sigterm": signal.SIGTERM, "sigkill": signal.SIGKILL,
           "sigsegv": signal.SIGSEGV}
ORDERS = {"a-then-b": (0, 1), "b-then-a": (1, 0)}
TWO_VIEWER_ENDINGS = ("escape", "sigterm", "sigkill")
TWO_VIEWER_CASES = [f"two-viewers-{order}-{ending}" for order in ORDERS
                    for ending in TWO_VIEWER_ENDINGS]

# The desktops the guardian must bring back, each as its outputs' modes and positions, the primary
# output first: the one the viewer switches. The dummy driver's first output is DUMMY0, lit at the
# start; the last desktop's primary is DUMMY1, so that the viewer switches another output.
DESKTOPS = {
    "1280x1024": (("DUMMY0", "1280x1024", 0, 0),),
    "1280x720": (("DUMMY0", "1280x720", 0, 0),),
    "768x1024-portrait": (("DUMMY0", "768x1024", 0, 0),),
    "1366x768": (("DUMMY0", "1366x768", 0, 0),),
    "1920x1080": (("DUMMY0", "1920x1080", 0, 0),),
    "two-side-by-side": (("DUMMY0", "1280x1024", 0, 0), ("DUMMY1", "1280x1024", 1280, 0)),
    "800x600-second-right": (("DUMMY1", "800x600", 0, 0), ("DUMMY0", "1024x768", 800, 0)),
}
RESTORE_CASES = [f"restore-{desktop}-{ending}" for desktop in DESKTOPS for ending in ENDINGS]
# Enough F1 rebuilds that a guardian left behind by each would show; an odd number ends windowed.
REBUILDS = 11
CASES = RESTORE_CASES + TWO_VIEWER_CASES + [
    "restore-refused-is-reported", "rebuilds-leave-no-guardian", "restore-before-destroy",
    "guardian-missing"]
# A desktop mode of the case's own making, which it can take away again while the viewer runs;
# its timings are those of no mode the server has, which a new mode would otherwise join.
REFUSED_MODE = ("desktop-1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730",
                "750", "+hsync", "+vsync")
MISSING_GUARDIAN_LINE = "korvintasel-mode-guardian not found beside the viewer"
GUARDIAN_REPORT = "korvintasel-mode-guardian:"
GUARDIAN_NAME = "korvintasel-grd"
OUTPUT_LINE = re.compile(r"^(\S+) (?:dis)?connected( primary)? (\d+x\d+)\+(\d+)\+(\d+) ")


def StartFullscreen(run, earlier=None):
    """Starts a viewer, answers Yes, and waits for its window (other than earlier) to draw and
    for the primary output to show 1024x768."""
    run.StartViewer()
    run.Step(("box", "Start FullScreen?", "yes"))
    run.window = earlier
    run.Step(("viewer",))
    WaitForPrimaryMode(run, "1024x768")


def WaitForPrimaryMode(run, mode):
    def Reached():
        layout = Layout(run)
        return any(output[:2] == (layout[1], mode) for output in layout[2]) and layout

    e2e.Log(f"layout is {e2e.WaitFor(f'the primary output at {mode}', Reached, 30)}")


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
        expected = 0 if ending == "sigterm" else -ENDINGS[ending]
        try:
            code = run.viewer.wait(30)
        except subprocess.TimeoutExpired:
            e2e.Fail(f"viewer {run.name} did not end")
    e2e.Log(f"viewer {run.name} ended with {code}")
    if code != expected:
        e2e.Fail(f"viewer {run.name} ended with {code}, not {expected}")


def Layout(run):
    """The screen's size, the primary output and every lit output's mode size and position, by
    name, as xrandr reads them from the server:
    ("1280x1024", "DUMMY0", (("DUMMY0", "1280x1024", 0, 0),))."""
    outputs, primary = [], None
    for line in run.X("xrandr", "--current").splitlines():
        match = OUTPUT_LINE.match(line)
        if match:
            name, marked, mode, x, y = match.groups()
            outputs.append((name, mode, int(x), int(y)))
            primary = name if marked else primary
    return run.ScreenSize(), primary, tuple(sorted(outputs))


def DesktopLayout(desktop):
    """The layout of a desktop of the table: its screen holds every output."""
    right = max(x + int(mode.split("x")[0]) for _, mode, x, _ in desktop)
    bottom = max(y + int(mode.split("x")[1]) for _, mode, _, y in desktop)
    return f"{right}x{bottom}", desktop[0][0], tuple(sorted(desktop))


def WaitForLayout(run, expected, what):
    seen = []

    def Reached():
        seen[:] = [Layout(run)]
        return seen[0] == expected

    try:
        e2e.WaitFor(what, Reached, 30)
    except e2e.CaseFailed:
        e2e.Fail(f"{what}: the layout is {seen[0] if seen else 'unread'}, not {expected}")
    e2e.Log(f"layout is {expected}")


def SetDesktop(run, desktop):
    """Lights the desktop's outputs in one xrandr call, the first as the primary; an output other
    than DUMMY0 is given its mode first, since the dummy driver offers modes only to DUMMY0."""
    command = ["xrandr"]
    for name, mode, x, y in desktop:
        if name != "DUMMY0":
            run.X("xrandr", "--addmode", name, mode)
        primary = ["--primary"] if name == desktop[0][0] else []
        command += ["--output", name] + primary + ["--mode", mode, "--pos", f"{x}x{y}"]
    run.X(*command)
    WaitForLayout(run, DesktopLayout(desktop), "the desktop layout")


def Guardians(viewer=None):
    """The guardian processes, of one viewer or of all, as (pid, state, parent) from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                name, _, rest = stat.read().partition("(")[2].rpartition(")")
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except OSError:
            continue
        if name != GUARDIAN_NAME:
            continue
        state, parent = rest.split()[0], int(rest.split()[1])
        # A zombie has no command line left; its parent names its viewer.
        guarded = int(arguments[2]) if len(arguments) > 2 and arguments[2].isdigit() else parent
        if viewer is None or guarded == viewer:
            found.append((int(entry), state, parent))
    return found


def WaitForGuardianGone(run, viewer):
    e2e.WaitFor(f"the guardian of viewer {run.name} to end", lambda: not Guardians(viewer), 30)


def GuardianReports(run):
    """The lines the guardian wrote on the viewer's standard error: it writes only when a restore
    failed."""
    with open(os.path.join(run.options.logs, f"{run.name}.viewer.log"), errors="replace") as log:
        return [line.strip() for line in log if GUARDIAN_REPORT in line]


def CheckGuardianSaidNothing(run):
    reports = GuardianReports(run)
    if reports:
        e2e.Fail("the guardian reported a failed restore:\n" + "\n".join(reports))


def CheckDesktopBack(run, layout=None):
    WaitForLayout(run, layout or DesktopLayout(DESKTOPS[DESKTOP]), "the desktop back")
    leftover = [name for _, name in run.Windows()]
    if leftover:
        e2e.Fail(f"windows left on the screen after the viewers ended: {leftover}")


def Restore(case, run):
    """The desktop of the case, a fullscreen viewer on it ended one way: the desktop's every
    output is back, no guardian is left, and none reported a failure."""
    desktop, ending = case[len("restore-"):].rsplit("-", 1)
    SetDesktop(run, DESKTOPS[desktop])
    StartFullscreen(run)
    viewer = run.viewer.pid
    End(run, ending)
    CheckDesktopBack(run, DesktopLayout(DESKTOPS[desktop]))
    WaitForGuardianGone(run, viewer)
    CheckGuardianSaidNothing(run)


def RestoreRefused(run):
    """A desktop whose mode is taken away while the viewer is fullscreen cannot come back: the
    guardian says on the viewer's standard error which request failed and which layout it was
    putting back, and still makes the requests after it: the screen takes the desktop's size."""
    name = REFUSED_MODE[0]
    run.X("xrandr", "--newmode", *REFUSED_MODE)
    run.X("xrandr", "--addmode", "DUMMY0", name)
    run.X("xrandr", "--output", "DUMMY0", "--mode", name)
    desktop = ("1280x720", "DUMMY0", (("DUMMY0", "1280x720", 0, 0),))
    WaitForLayout(run, desktop, "the desktop layout")
    StartFullscreen(run)
    run.X("xrandr", "--delmode", "DUMMY0", name)
    run.X("xrandr", "--rmmode", name)
    viewer = run.viewer.pid
    End(run, "sigkill")
    WaitForGuardianGone(run, viewer)
    reports = GuardianReports(run)
    e2e.Log("the guardian said:\n" + "\n".join(reports))
    said = [line for line in reports if "RRSetCrtcConfig of CRTC" in line and
            "screen 1280x720; CRTC" in line and "1280x720+0+0 on DUMMY0" in line]
    if not said:
        e2e.Fail("the guardian did not report the refused CRTC with the layout it was putting back")
    run.Step(("screen", "1280x720"))


def TwoViewers(case, runs):
    """While the other viewer is still fullscreen, the first one killed leaves the display as
    it is: only the last guardian to go puts the desktop back."""
    order, ending = case[len("two-viewers-"):].rsplit("-", 1)
    StartFullscreen(runs[0])
    StartFullscreen(runs[1], runs[0].window)
    fullscreen = Layout(runs[0])
    first, last = (runs[index] for index in ORDERS[order])
    viewer = first.viewer.pid
    End(first, ending)
    if ending == "sigkill":
        WaitForGuardianGone(first, viewer)
        now = Layout(last)
        if now != fullscreen or last.viewer.poll() is not None:
            e2e.Fail(f"with viewer {last.name} still fullscreen, the layout is {now}, not "
                     f"{fullscreen}")
        e2e.Log(f"viewer {first.name} and its guardian gone; the layout is still {fullscreen}")
    End(last, ending)
    CheckDesktopBack(runs[0])


def CheckChildren(run, guardians):
    """The viewer's children are the number of live guardians given and no zombie."""
    children = e2e.Descendants(run.viewer.pid)
    states = {}
    for child in children:
        try:
            with open(f"/proc/{child}/stat") as stat:
                states[child] = stat.read().rpartition(")")[2].split()[0]
        except OSError:
            pass
    zombies = [child for child, state in states.items() if state == "Z"]
    live = [pid for pid, state, parent in Guardians(run.viewer.pid) if state != "Z"]
    if zombies or len(live) != guardians:
        e2e.Fail(f"the viewer has {len(live)} live guardians where {guardians} should run, and "
                 f"the zombie children {zombies}; its guardians: {Guardians(run.viewer.pid)}")


def Rebuilds(run):
    """Many F1 rebuilds between fullscreen and windowed: each switch has one guardian while it
    lasts, and every guardian released is reaped."""
    StartFullscreen(run)
    for rebuild in range(1, REBUILDS + 1):
        fullscreen = rebuild % 2 == 0
        run.X("xdotool", "windowfocus", "--sync", run.window)
        run.Step(("key", "F1"))
        run.Step(("viewer",))
        run.Step(("screen", "1024x768" if fullscreen else DESKTOP))
        CheckChildren(run, 1 if fullscreen else 0)
    e2e.Log(f"{REBUILDS} rebuilds; no guardian is left over")
    End(run, "escape")
    CheckDesktopBack(run)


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
    server = e2e.XServer("xorg", None, options.logs, case, range(71, 90))
    server.Start()
    for run in runs:
        run.server = server
        run.PrepareImages()
    if case in RESTORE_CASES:
        Restore(case, runs[0])
    elif case in TWO_VIEWER_CASES:
        TwoViewers(case, runs)
    elif case == "restore-refused-is-reported":
        RestoreRefused(runs[0])
    elif case == "rebuilds-leave-no-guardian":
        Rebuilds(runs[0])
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
    # A viewer ended by SIGSEGV dies of it in every build, and leaves no core behind.
    os.environ["ASAN_OPTIONS"] = ":".join(
        filter(None, (os.environ.get("ASAN_OPTIONS"), "handle_segv=0")))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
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
