#!/usr/bin/python3
"""The display mode on a display whose mode really switches (Xorg's dummy driver, 1280x1024 by
default): the viewer switches the primary output (the output at the origin where none is set),
wherever it lies, and covers it with its fullscreen window; its question box shows on that output
and its windowed window opens at that output's corner, F1 both ways; every desktop layout, of one
output or two, comes back output by output whichever way the viewer ends, also when the case lit
another output, put the desktop's mode back on a larger screen, put another mode of the same
size on the output, or made another output the primary while the viewer was fullscreen; it is
back once the last fullscreen viewer is gone, however and in whatever order two viewers end, and
not before; a restore the server refuses is reported on the viewer's standard error, and leaves
no output it turned off dark; it is back by the time the teardown destroys the window; many
rebuilds leave no guardian behind; and a viewer whose display-mode guardian is missing says so
once and still restores the mode on an orderly end. The switch, which the viewer makes itself
wherever the output lies (SDL's window makes none), is looked at while the viewer runs: refused
by the server (by status or by an X error, at any of its requests) it is undone and the fallback
question comes; and without a guardian the viewer itself gives the screen back its size, also
one larger than its outputs or shrunk since the viewer started."""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (OPENBOX, PLAIN, XFWM4, Case, CaseFailed, XorgDummy,  # noqa: E402
                     descendants, fail, log, main, step, wait_for)

XORG = XorgDummy()
DESKTOP = "1280x1024"
MISSING_GUARDIAN_LINE = "korvintasel-mode-guardian not found beside the viewer"
# What starts every line the guardian writes; it writes only when a restore failed.
GUARDIAN_REPORT = "korvintasel-mode-guardian:"
# The guardian's process name.
GUARDIAN_NAME = "korvintasel-grd"

# The desktops the guardian must bring back, each as its outputs' modes and positions, the primary
# output first: the one the viewer switches and covers. The dummy driver's first output is DUMMY0,
# lit at the start; from "800x600-second-right" on, the primary is DUMMY1, so that the viewer
# switches another output.
DESKTOPS = {
    "1280x1024": (("DUMMY0", "1280x1024", 0, 0),),
    "1280x720": (("DUMMY0", "1280x720", 0, 0),),
    "768x1024-portrait": (("DUMMY0", "768x1024", 0, 0),),
    "1366x768": (("DUMMY0", "1366x768", 0, 0),),
    "1920x1080": (("DUMMY0", "1920x1080", 0, 0),),
    "two-side-by-side": (("DUMMY0", "1280x1024", 0, 0), ("DUMMY1", "1280x1024", 1280, 0)),
    "800x600-second-right": (("DUMMY1", "800x600", 0, 0), ("DUMMY0", "1024x768", 800, 0)),
    # The primary output away from the screen's origin: right of, below, and left of (and lower
    # than) another output. The viewer switches and covers the primary, and the screen then just
    # holds both outputs.
    "primary-right": (("DUMMY1", "1280x1024", 1280, 0), ("DUMMY0", "1280x1024", 0, 0)),
    "primary-below": (("DUMMY1", "1280x1024", 0, 1024), ("DUMMY0", "1280x1024", 0, 0)),
    "primary-left": (("DUMMY1", "1280x1024", 0, 256), ("DUMMY0", "1280x1024", 1280, 0)),
    # No primary output set: the viewer keeps to the output at the origin, listed first; in the
    # second desktop that is not the server's first output.
    "no-primary": (("DUMMY0", "1280x1024", 0, 0), ("DUMMY1", "1280x1024", 1280, 0)),
    "no-primary-second-at-origin": (("DUMMY1", "1280x1024", 0, 0),
                                    ("DUMMY0", "1280x1024", 1280, 0)),
    # A primary output below another that the viewer's 1024x768 outgrows: the screen must grow
    # before the output switches.
    "small-primary-below": (("DUMMY1", "800x600", 0, 1024), ("DUMMY0", "1280x1024", 0, 0)),
}
# The desktops of the table whose first output is not set as the primary.
NO_PRIMARY = {"no-primary", "no-primary-second-at-origin"}
# A 1280x720 mode of the case's own making, which it can take away while the viewer runs; its
# timings are those of no mode the server has, which a new mode would otherwise join.
OWN_MODE = ("own-1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730", "750",
            "+hsync", "+vsync")
# An xrandr line of a lit output: "DUMMY0 connected primary 1280x1024+0+0 ...".
OUTPUT_LINE = re.compile(r"^(\S+) (?:dis)?connected( primary)? (\d+x\d+)\+(\d+)\+(\d+) ")
# Enough F1 rebuilds that a guardian left behind by one of them shows; an odd number ends windowed.
REBUILDS = 11
QUESTION = "Start FullScreen?"
# The caption of the question whether to go on windowed when the fullscreen mode is refused.
FALLBACK = "Vabu GL"
# An xrandr line of an output, and of one of its modes, the one in use marked "*".
OUTPUT_HEAD = re.compile(r"^(\S+) (?:dis)?connected")
MODE_LINE = re.compile(r"^\s+(\S+)\s.*\*")


def focus_steadily(run):
    """Gives the viewer's window the keyboard focus and waits until it has kept it for a moment:
    on a bare server the other fullscreen viewer, busy with the focus change, may take it back,
    and a key pressed then would end the wrong viewer."""
    for _ in range(10):
        run.x_client("xdotool", "windowfocus", "--sync", run.window)
        time.sleep(0.5)
        if run.viewer_has_focus():
            return
        log(f"viewer {run.current} lost the keyboard focus again; focusing it anew")
    fail(f"viewer {run.current} does not keep the keyboard focus")


def press_escape(run):
    """Escape into the viewer's window, pressed again as a person would while it runs on."""
    for _ in range(3):
        focus_steadily(run)
        run.hold("Escape", 0.3)
        try:
            return run.viewer.wait(5)
        except subprocess.TimeoutExpired:
            log(f"viewer {run.current} runs on after Escape; pressing again")
    fail(f"viewer {run.current} did not end on Escape")


# How the "end" step ends a viewer: the signal sent (None: Escape pressed) and the exit status
# the viewer must end with.
ENDINGS = {"escape": (None, 0), "sigterm": (signal.SIGTERM, 0),
           "sigkill": (signal.SIGKILL, -signal.SIGKILL),
           "sigsegv": (signal.SIGSEGV, -signal.SIGSEGV)}
# A viewer sent SIGSEGV dies of it in the sanitizer build too, whose runtime would otherwise take
# the signal and exit.
SEGV_ENVIRONMENT = {"ASAN_OPTIONS": ":".join(
    filter(None, (os.environ.get("ASAN_OPTIONS"), "handle_segv=0")))}


@step("end")
def end(run, ending):
    """The current viewer is ended, by Escape or a signal, and ends with the status expected."""
    sent, expected = ENDINGS[ending]
    if sent is None:
        code = press_escape(run)
    else:
        run.viewer.send_signal(sent)
        try:
            code = run.viewer.wait(30)
        except subprocess.TimeoutExpired:
            fail(f"viewer {run.current} did not end")
    log(f"viewer {run.current} ended with {code}")
    if code != expected:
        fail(f"viewer {run.current} ended with {code}, not {expected}")


@step("restore-probe")
def restore_before_destroy(run):
    """The probe program finds the desktop mode back when the window is destroyed."""
    width, height = DESKTOP.split("x")
    result = subprocess.run([run.options.restore_probe, width, height], cwd=run.workdir,
                            env=run.environment(), capture_output=True, text=True, timeout=60)
    log(f"restore-before-destroy said: {result.stdout.strip()} {result.stderr.strip()}")
    if result.returncode != 0:
        fail("the desktop mode was not back when the window was destroyed")


@step("alone")
def alone(run):
    """The viewers started from now on are a copy of the viewer alone in a folder of its own,
    without its guardian."""
    alone = tempfile.mkdtemp(prefix="e2e-guardian-missing-")
    run.scratch.append(alone)
    run.viewer_path = shutil.copy(run.viewer_path, alone)


@step("refusing")
def refusing(run):
    """The viewers started from now on are the viewer whose XRandR requests the server refuses,
    as the case's KORVINTASEL_REFUSE says, and which writes every such request it makes
    (output_refusals.cpp)."""
    run.viewer_path = run.options.output_refusals


@step("said-once", after_end=True)
def said_once(run, line):
    """The current viewer's output holds that line once."""
    with open(run.viewer_log(), errors="replace") as log:
        said = log.read().count(line)
    if said != 1:
        fail(f'"{line}" was said {said} times, not once')


@step("switched-by-viewer", after_end=True)
def switched_by_viewer(run):
    """The current viewer's XRandR requests that change a mode (output-refusals writes each with
    the library that made it) were all its own: SDL made none."""
    with open(run.viewer_log(), errors="replace") as output:
        calls = [line.strip() for line in output if line.startswith("output-refusals: ")]
    listed = "\n".join(calls)
    if not calls or any(not line.endswith(" from output-refusals") for line in calls):
        fail(f"the mode was not switched by the viewer's own requests alone:\n{listed}")
    log(f"the viewer's own requests:\n{listed}")


# The layout of the screen.

def read_layout(run):
    """The screen's size, the primary output and every lit output's mode size and position, by
    name, as xrandr reads them from the server:
    ("1280x1024", "DUMMY0", (("DUMMY0", "1280x1024", 0, 0),))."""
    outputs, primary = [], None
    for line in run.x_client("xrandr", "--current").splitlines():
        match = OUTPUT_LINE.match(line)
        if match:
            name, marked, mode, x, y = match.groups()
            outputs.append((name, mode, int(x), int(y)))
            primary = name if marked else primary
    return run.screen_size(), primary, tuple(sorted(outputs))


def desktop_layout(desktop):
    """The layout of a desktop of the table: its screen just holds every output."""
    outputs = DESKTOPS[desktop]
    right = max(x + int(mode.split("x")[0]) for _, mode, x, _ in outputs)
    bottom = max(y + int(mode.split("x")[1]) for _, mode, _, y in outputs)
    primary = None if desktop in NO_PRIMARY else outputs[0][0]
    return f"{right}x{bottom}", primary, tuple(sorted(outputs))


def switched_output(layout):
    """The output the viewer switches and covers, as (name, mode, x, y): the primary output, or
    the output at the screen's origin where none is set."""
    _, primary, outputs = layout
    return next((output for output in outputs
                 if output[0] == primary or (primary is None and output[2:] == (0, 0))), None)


def primary_mode(layout):
    output = switched_output(layout)
    return output[1] if output else None


def output_area(output):
    """An output's area on the screen, (x, y, width, height)."""
    _, mode, x, y = output
    width, height = mode.split("x")
    return x, y, int(width), int(height)


@step("desktop")
def set_desktop(run, desktop):
    """The desktop of the table is set in one xrandr call, its first output as the primary
    unless the desktop has none; an output other than DUMMY0 is given its mode first, as the
    dummy driver offers modes only to DUMMY0. The outputs are then probed, so that the server
    reports every lit output as connected (with all the monitor's modes), as a real one would."""
    command = ["xrandr"] + (["--noprimary"] if desktop in NO_PRIMARY else [])
    for name, mode, x, y in DESKTOPS[desktop]:
        if name != "DUMMY0":
            run.x_client("xrandr", "--addmode", name, mode)
        primary = name == DESKTOPS[desktop][0][0] and desktop not in NO_PRIMARY
        command += (["--output", name] + (["--primary"] if primary else []) +
                    ["--mode", mode, "--pos", f"{x}x{y}"])
    run.x_client(*command)
    run.x_client("xrandr")
    check_layout(run, desktop)


def await_layout(run, what, expected, part):
    """Waits until that part of the screen's layout is as expected, and fails saying what it was
    instead."""
    seen = []

    def reached():
        seen[:] = [part(read_layout(run))]
        return seen[0] == expected

    try:
        wait_for(f"the layout of {what}", reached, 30)
    except CaseFailed:
        fail(f"the layout is {seen[0] if seen else 'unread'}, not {what}'s {expected}")
    log(f"layout is {expected}")


@step("layout", after_end=True)
def check_layout(run, desktop):
    """The screen has the desktop's size, and every output of it, and only those, the desktop's
    mode and position."""
    await_layout(run, f"the {desktop} desktop", desktop_layout(desktop), lambda layout: layout)


@step("lit", after_end=True)
def check_lit(run, screen, *outputs):
    """The screen has that size, and exactly those outputs, each (name, mode, x, y), are lit."""
    await_layout(run, f"a {screen} screen lit by {outputs}", (screen, tuple(sorted(outputs))),
                 lambda layout: (layout[0], layout[2]))


@step("primary")
def check_primary(run, mode):
    """The primary output shows that mode."""
    def reached():
        layout = read_layout(run)
        return primary_mode(layout) == mode and layout

    log(f"layout is {wait_for(f'the primary output at {mode}', reached, 30)}")


@step("still-switched")
def still_switched(run):
    """The current viewer still runs, and the primary output still shows 1024x768: read once."""
    layout = read_layout(run)
    if primary_mode(layout) != "1024x768" or run.viewer.poll() is not None:
        fail(f"with viewer {run.current} still fullscreen, the layout is {layout}")
    log(f"viewer {run.current} runs on fullscreen; layout is {layout}")


@step("xrandr")
def xrandr(run, *arguments):
    """The case changes the layout itself with xrandr, while the viewer runs."""
    run.x_client("xrandr", *arguments)
    log(f"xrandr {' '.join(arguments)}")


@step("light")
def light(run, name, mode, x, y):
    """The case lights another output with that mode at that place, while the viewer runs; the
    screen grows to hold it."""
    run.x_client("xrandr", "--addmode", name, mode)
    run.x_client("xrandr", "--output", name, "--mode", mode, "--pos", f"{x}x{y}")
    wait_for(f"{name} lit", lambda: (name, mode, x, y) in read_layout(run)[2], 30)
    log(f"{name} lit at {mode}+{x}+{y}; layout is {read_layout(run)}")


@step("mode-in-use", after_end=True)
def mode_in_use(run, name, mode):
    """That output shows the mode of that name (not only one of the same size)."""
    def in_use():
        output = None
        for line in run.x_client("xrandr", "--current").splitlines():
            head = OUTPUT_HEAD.match(line)
            output = head.group(1) if head else output
            shown = MODE_LINE.match(line)
            if output == name and shown:
                return shown.group(1)
        return None

    seen = []
    try:
        wait_for(f"{name} showing {mode}", lambda: seen.append(in_use()) or seen[-1] == mode, 30)
    except CaseFailed:
        fail(f"{name} shows the mode {seen[-1] if seen else None}, not {mode}")
    log(f"{name} shows {mode}")


# Where the viewer's windows land.

def outer_area(run, window):
    """The area of the window's outermost frame: its ancestor that is a child of the root
    window (the window itself on a bare server)."""
    while True:
        tree = run.x_client("xwininfo", "-tree", "-id", window)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
        if parent == root:
            return run.geometry(window)
        window = parent


def await_area(run, what, window, expected, area):
    seen = []
    try:
        wait_for(what, lambda: seen.append(area(run, window)) or seen[-1] == expected, 30)
    except CaseFailed:
        fail(f"{what}: the window is at {seen[-1] if seen else None}, not {expected}")
    log(f"{what}: {expected}")


@step("covers-primary")
def covers_primary(run):
    """The fullscreen window covers exactly the switched primary output (or, with none set, the
    output at the origin)."""
    output = switched_output(read_layout(run))
    await_area(run, f"the fullscreen window over {output}", run.window, output_area(output),
               lambda run, window: run.geometry(window))


@step("at-primary-corner")
def at_primary_corner(run):
    """The windowed window's outer corner is the primary output's top-left corner, and its
    client area 1024x768."""
    output = switched_output(read_layout(run))
    x, y, _, _ = output_area(output)
    await_area(run, f"the windowed window's corner at {output}", run.window, (x, y),
               lambda run, window: outer_area(run, window)[:2])
    if run.geometry(run.window)[2:] != (1024, 768):
        fail(f"the windowed window's client area is {run.geometry(run.window)}")


@step("box-on-primary")
def box_on_primary(run, caption):
    """The box shows with its centre on the primary output (with none set, the output at the
    origin), within a moment: a window manager may map it where SDL put it before the viewer
    moves it there. It is left unanswered."""
    box = wait_for(f'the "{caption}" box', lambda: run.find_window(caption), 60)
    output = switched_output(read_layout(run))
    left, top, output_width, output_height = output_area(output)
    centres = []

    def centred():
        x, y, width, height = run.geometry(box)
        centres.append((x + width // 2, y + height // 2))
        return (left <= centres[-1][0] < left + output_width and
                top <= centres[-1][1] < top + output_height)

    try:
        wait_for(f'the "{caption}" box on {output}', centred, 10)
    except CaseFailed:
        fail(f'the "{caption}" box is centred at {centres[-1]}, not on {output}')
    log(f'"{caption}" box centred at {centres[-1]}, on {output}')


@step("own-mode")
def own_mode(run):
    """DUMMY0 shows a 1280x720 mode of the case's own making."""
    run.x_client("xrandr", "--newmode", *OWN_MODE)
    run.x_client("xrandr", "--addmode", "DUMMY0", OWN_MODE[0])
    run.x_client("xrandr", "--output", "DUMMY0", "--mode", OWN_MODE[0])


@step("own-mode-gone")
def own_mode_gone(run):
    """The case's own mode is taken from DUMMY0 and from the server."""
    run.x_client("xrandr", "--delmode", "DUMMY0", OWN_MODE[0])
    run.x_client("xrandr", "--rmmode", OWN_MODE[0])


# The guardian's processes and what they said.

def guardians_of(viewer):
    """The guardian processes of a viewer's process, as (pid, state) from /proc."""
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
        state, parent = rest.split()[:2]
        # The viewer's process is the guardian's last argument, whatever runs the guardian (a
        # tool of another test may); a zombie has no command line left, and its parent is the
        # viewer that did not reap it.
        arguments = [argument.decode(errors="replace") for argument in arguments if argument]
        guarded = arguments[-1] if arguments and arguments[-1].isdigit() else parent
        if int(guarded) == viewer:
            found.append((int(entry), state))
    return found


@step("guardian-gone", after_end=True)
def guardian_gone(run, viewer):
    """The guardian of that viewer has ended (and has put the layout back if it had to)."""
    process = run.viewers[viewer][0].pid
    wait_for(f"the guardian of viewer {viewer} to end", lambda: not guardians_of(process), 30)
    log(f"the guardian of viewer {viewer} has ended")


def guardian_reports(run):
    with open(run.viewer_log(), errors="replace") as log:
        return [line.strip() for line in log if GUARDIAN_REPORT in line]


@step("guardian-silent", after_end=True)
def guardian_silent(run):
    """The guardian reported no failed restore on the current viewer's standard error."""
    reports = guardian_reports(run)
    if reports:
        fail("the guardian reported a failed restore:\n" + "\n".join(reports))


@step("guardian-said", after_end=True)
def guardian_said(run, *parts):
    """The guardian wrote a line holding all these parts on the current viewer's standard
    error."""
    reports = guardian_reports(run)
    log("the guardian said:\n" + "\n".join(reports))
    if not any(all(part in line for part in parts) for line in reports):
        fail(f"the guardian wrote no line with {parts}")


@step("guardians")
def check_guardians(run, running):
    """The current viewer has that many guardians running, and no zombie child: each guardian
    it released has been reaped."""
    zombies = []
    for child in descendants(run.viewer.pid):
        try:
            with open(f"/proc/{child}/stat") as stat:
                if stat.read().rpartition(")")[2].split()[0] == "Z":
                    zombies.append(child)
        except OSError:
            pass
    guardians = guardians_of(run.viewer.pid)
    live = [pid for pid, state in guardians if state != "Z"]
    if zombies or len(live) != running:
        fail(f"the viewer has {len(live)} guardians running where {running} should, and the "
             f"zombie children {zombies}; its guardians: {guardians}")
    log(f"the viewer has {running} guardians running and no zombie child")


# The table.

def fullscreen_start(viewer):
    """A viewer started, Yes answered, its window drawing and covering the primary output,
    switched."""
    return [("start", viewer), ("box", QUESTION, "yes"), ("viewer",), ("primary", "1024x768"),
            ("covers-primary",)]


def restore_desktop(desktop, ending):
    """The desktop set, a fullscreen viewer on it ended that way: the desktop's every output is
    back once the viewer's guardian has ended, and the guardian reported no failure."""
    return Case(server=XORG, steps=[("desktop", desktop)] + fullscreen_start("a") + [
        ("end", ending), ("layout", desktop), ("guardian-gone", "a"), ("guardian-silent",),
    ], start=False, exit=ENDINGS[ending][1],
        environment=SEGV_ENVIRONMENT if ending == "sigsegv" else {})


def two_viewers(order, ending, desktop=DESKTOP):
    """Two fullscreen viewers on the desktop, ended in that order, that way; the desktop mode is
    back. The first killed leaves the display switched while the other is still fullscreen: only
    the last guardian to go puts the desktop back."""
    steps = [("desktop", desktop)] if desktop != DESKTOP else []
    steps += fullscreen_start("a") + fullscreen_start("b")
    first, last = order
    steps += [("current", first), ("end", ending)]
    if ending == "sigkill":
        steps += [("guardian-gone", first), ("current", last), ("still-switched",),
                  ("covers-primary",)]
    steps += [("current", last), ("end", ending)]
    return Case(server=XORG, steps=steps + [("layout", desktop)], start=False,
                exit=ENDINGS[ending][1])


def on_primary(desktop):
    """The question box on the primary output; the fullscreen window on it, switched; F1 to a
    windowed window at its corner, with the desktop mode back, and F1 to fullscreen on it again;
    then SIGKILL, and the guardian brings the desktop back. On a bare server and under two
    window managers (mutter lays the outputs out anew as it starts)."""
    mode = primary_mode(desktop_layout(desktop))
    steps = [("desktop", desktop), ("start", "a"), ("box-on-primary", QUESTION),
             ("box", QUESTION, "yes"), ("viewer",), ("primary", "1024x768"), ("covers-primary",),
             ("focus",), ("key", "F1"), ("viewer",), ("primary", mode), ("at-primary-corner",),
             ("focus",), ("key", "F1"), ("viewer",), ("primary", "1024x768"), ("covers-primary",),
             ("end", "sigkill"), ("layout", desktop), ("guardian-gone", "a"),
             ("guardian-silent",)]
    return Case(server=XORG, steps=steps, start=False, exit=-signal.SIGKILL,
                sessions=(PLAIN, OPENBOX, XFWM4))


def rebuilds():
    """F1 rebuilds between fullscreen and windowed: a fullscreen window has its guardian, and
    every guardian released has been reaped."""
    steps = fullscreen_start("a")
    for rebuild in range(1, REBUILDS + 1):
        fullscreen = rebuild % 2 == 0
        steps += [("focus",), ("key", "F1"), ("viewer",),
                  ("screen", "1024x768" if fullscreen else DESKTOP),
                  ("guardians", 1 if fullscreen else 0)]
    return Case(server=XORG, steps=steps + [("end", "escape"), ("layout", DESKTOP)], start=False)


def primary_moved(ending):
    """Two outputs side by side, DUMMY0 the primary; DUMMY1 made the primary while the viewer is
    fullscreen, so that the server lists the CRTCs in another order than when the layout was
    saved. However the viewer ends, both outputs are back and the guardian reports nothing."""
    desktop = "two-side-by-side"
    screen, _, outputs = desktop_layout(desktop)
    return Case(server=XORG, steps=[("desktop", desktop)] + fullscreen_start("a") + [
        ("xrandr", "--output", "DUMMY1", "--primary"), ("end", ending), ("guardian-gone", "a"),
        ("lit", screen, *outputs), ("guardian-silent",),
    ], start=False, exit=ENDINGS[ending][1],
        environment=SEGV_ENVIRONMENT if ending == "sigsegv" else {})


def refused_switch(desktop, refusal, answer, guarded=True):
    """The server refuses a request of the switch of the primary output, which the viewer makes
    itself wherever the output lies (REQUEST:N:HOW, see output_refusals.cpp): the fallback question
    comes, with the layout as it was while it waits; Yes opens the window windowed at the
    primary's corner, with the layout still as it was, and No ends the viewer with "Program Will
    Now Close." (status 1). Unguarded, no guardian puts back what the viewer left changed."""
    steps = [("desktop", desktop), ("refusing",)] + ([] if guarded else [("alone",)]) + [
        ("start", "a"), ("box", QUESTION, "yes"), ("box-shows", FALLBACK), ("layout", desktop)]
    if answer == "yes":
        steps += [("box", FALLBACK, "yes"), ("viewer",), ("at-primary-corner",),
                  ("layout", desktop), ("end", "escape")]
    else:
        steps += [("box", FALLBACK, "no"), ("box", "ERROR", "ok"), ("layout", desktop)]
    return Case(server=XORG, steps=steps, start=False, exit=0 if answer == "yes" else 1,
                environment={"KORVINTASEL_REFUSE": refusal})


def own_switch_round(desktop):
    """Fullscreen on the primary output at the screen's origin, F1 to windowed and back, Escape,
    by a viewer without its guardian: the viewer alone switches and restores the output (SDL's
    window does neither), the layout is the desktop's while it runs windowed, and again once it
    has ended."""
    return Case(server=XORG, steps=[("desktop", desktop), ("refusing",), ("alone",)] +
                fullscreen_start("a") + [
        ("focus",), ("key", "F1"), ("viewer",), ("at-primary-corner",), ("layout", desktop),
        ("focus",), ("key", "F1"), ("viewer",), ("primary", "1024x768"), ("covers-primary",),
        ("end", "escape"), ("layout", desktop), ("switched-by-viewer",),
    ], start=False)


def unguarded_round(desktop, before_start=(), while_asked=(), switched=(), windowed=()):
    """A viewer without its guardian on the desktop, changed by the steps before it starts and
    while its question is up: fullscreen on the primary output, with the switched checks; F1 to
    windowed, where the windowed checks look at the layout the viewer itself put back while it
    still runs; Escape."""
    return Case(server=XORG, steps=[("desktop", desktop), ("alone",), *before_start,
                                    ("start", "a"), ("box-shows", QUESTION), *while_asked,
                                    ("box", QUESTION, "yes"), ("viewer",), *switched,
                                    ("focus",), ("key", "F1"), ("viewer",),
                                    ("at-primary-corner",), *windowed, ("end", "escape")],
                start=False)


CASES = {f"restore-{desktop}-{ending}": restore_desktop(desktop, ending)
         for desktop in DESKTOPS for ending in ENDINGS}
CASES.update({f"restore-primary-moved-{ending}": primary_moved(ending) for ending in ENDINGS})
CASES.update({f"two-viewers-{order}-{ending}": two_viewers(viewers, ending)
              for order, viewers in (("a-then-b", "ab"), ("b-then-a", "ba"))
              for ending in ("escape", "sigterm", "sigkill")})
PLACED = ("primary-right", "primary-below", "primary-left", "no-primary",
          "no-primary-second-at-origin")
CASES.update({f"on-primary-{desktop}": on_primary(desktop) for desktop in PLACED})
CASES.update({f"two-viewers-primary-right-{order}-{ending}": two_viewers(viewers, ending,
                                                                         "primary-right")
              for order, viewers in (("a-then-b", "ab"), ("b-then-a", "ba"))
              for ending in ("escape", "sigkill")})
CASES.update({
    # An output the desktop does not have, lit beyond the desktop's size while the viewer is
    # fullscreen: it must go off before the screen can shrink to the desktop's size.
    "restore-turns-off-output-beyond": Case(server=XORG, steps=fullscreen_start("a") + [
        ("light", "DUMMY1", "1280x1024", 1280, 0), ("end", "sigkill"), ("guardian-gone", "a"),
        ("layout", DESKTOP), ("guardian-silent",),
    ], start=False, exit=-signal.SIGKILL),
    # The desktop's mode back on DUMMY0 while the viewer is fullscreen, but on a larger screen:
    # only the screen's size, read as it is now, tells the layout from the desktop's.
    "restore-screen-size-alone": Case(server=XORG, steps=fullscreen_start("a") + [
        ("xrandr", "--fb", "1920x1080", "--output", "DUMMY0", "--mode", DESKTOP),
        ("lit", "1920x1080", ("DUMMY0", DESKTOP, 0, 0)), ("end", "sigkill"),
        ("guardian-gone", "a"), ("layout", DESKTOP), ("guardian-silent",),
    ], start=False, exit=-signal.SIGKILL),
    # DUMMY0 put on another mode of the desktop's size and place while the viewer is fullscreen:
    # only the mode tells the layout from the desktop's.
    "restore-mode-alone": Case(server=XORG, steps=[
        ("own-mode",), ("layout", "1280x720")] + fullscreen_start("a") + [
        ("xrandr", "--output", "DUMMY0", "--mode", "1280x720"),
        ("lit", "1280x720", ("DUMMY0", "1280x720", 0, 0)), ("mode-in-use", "DUMMY0", "1280x720"),
        ("end", "sigkill"), ("guardian-gone", "a"), ("mode-in-use", "DUMMY0", OWN_MODE[0]),
        ("layout", "1280x720"), ("guardian-silent",),
    ], start=False, exit=-signal.SIGKILL),
})
CASES.update({
    # The desktop's mode taken away while the viewer is fullscreen: the guardian says which
    # request failed and which layout it was putting back. DUMMY0's 1024x768 does not fit the
    # 1280x720 desktop, so it went off first; refused the desktop's mode, it takes back the
    # 1024x768 it had, and the screen is the least that holds both.
    "restore-refused-is-reported": Case(server=XORG, steps=[
        ("own-mode",), ("layout", "1280x720")] + fullscreen_start("a") + [
        ("own-mode-gone",), ("end", "sigkill"), ("guardian-gone", "a"),
        ("guardian-said", "RRSetCrtcConfig of CRTC", "screen 1280x720; CRTC",
         "1280x720+0+0 on DUMMY0"),
        ("lit", "1280x768", ("DUMMY0", "1024x768", 0, 0)),
    ], start=False, exit=-signal.SIGKILL),
    "rebuilds-leave-no-guardian": rebuilds(),
    "restore-before-destroy": Case(server=XORG, steps=[("restore-probe",)], start=False),
    # SIGTERM and SIGINT while a picture's box is up over the switched display: the box goes, and
    # the viewer, without a guardian to do it, puts the desktop mode back itself as it ends.
    **{f"{name}-at-reader-box-fullscreen": Case(server=XORG, images="corrupt", steps=[
        ("alone",), ("start", "a"), ("box", QUESTION, "yes"), ("box-shows", "Error"),
        ("primary", "1024x768"), ("signal", sent), ("ends-within", 2), ("layout", DESKTOP),
    ], start=False) for name, sent in (("sigterm", signal.SIGTERM), ("sigint", signal.SIGINT))},
    # The X server gone under the fullscreen viewer: it ends with 1, and its guardian ends too.
    "server-gone-fullscreen": Case(server=XORG, steps=fullscreen_start("a") + [
        ("server-gone", 10), ("guardian-gone", "a"),
    ], start=False, exit=1, core_dumps=True),
    # F1 switches the display twice, yet the missing guardian is reported once.
    "guardian-missing": Case(server=XORG, steps=[("alone",)] + fullscreen_start("a") + [
        ("focus",), ("key", "F1"), ("viewer",), ("screen", DESKTOP),
        ("focus",), ("key", "F1"), ("viewer",), ("screen", "1024x768"),
        ("end", "escape"), ("screen", DESKTOP), ("said-once", MISSING_GUARDIAN_LINE),
    ], start=False),
})

CASES.update({
    f"refused-{name}-{answer}": refused_switch(desktop, refusal, answer, guarded)
    for name, desktop, refusal, guarded in (
        # The CRTC's setting refused by the status of the answer, and by an X error.
        ("crtc-by-status", "primary-right", "crtc:1:status", True),
        ("crtc-by-error", "primary-right", "crtc:1:error", True),
        # Half done: the CRTC set and the screen's final size refused; the screen grown and the
        # CRTC's setting refused, by an X error or by status alone (the screen's final size,
        # which still holds the output unswitched, is then taken); the growing itself refused.
        ("size-after-crtc", "primary-right", "size:1:error", False),
        ("crtc-after-growing", "small-primary-below", "crtc:1:error", False),
        ("crtc-by-status-after-growing", "small-primary-below", "crtc:1:status", False),
        ("growing", "small-primary-below", "size:1:error", False),
        # The primary output at the screen's origin, alone and beside another output: its CRTC's
        # setting refused by status and by an X error, and the screen's size refused after the
        # CRTC took the mode.
        ("at-origin-crtc-by-status", "1280x1024", "crtc:1:status", True),
        ("at-origin-crtc-by-error", "1280x1024", "crtc:1:error", True),
        ("at-origin-size-after-crtc", "1280x1024", "size:1:error", False),
        ("at-origin-beside-crtc-by-status", "two-side-by-side", "crtc:1:status", True),
        ("at-origin-beside-crtc-by-error", "two-side-by-side", "crtc:1:error", True),
        ("at-origin-beside-size-after-crtc", "two-side-by-side", "size:1:error", False),
    ) for answer in ("yes", "no")})
CASES.update({f"own-switch-{desktop}": own_switch_round(desktop)
              for desktop in ("1280x1024", "two-side-by-side")})
PRIMARY_RIGHT_OUTPUTS = DESKTOPS["primary-right"]
SMALL_BELOW_OUTPUTS = DESKTOPS["small-primary-below"]
CASES.update({
    # A screen larger than its outputs: back to windowed, it has its size again.
    "unguarded-screen-beyond-outputs": unguarded_round(
        "primary-right", before_start=[("xrandr", "--fb", "3000x1200")],
        switched=[("primary", "1024x768"), ("covers-primary",)],
        windowed=[("lit", "3000x1200", *PRIMARY_RIGHT_OUTPUTS)]),
    # The screen shrunk after the viewer's connection opened (it opens for the question): the
    # switch grows it by the size it has now, not the one the connection first saw.
    "unguarded-screen-shrunk-after-start": unguarded_round(
        "small-primary-below", before_start=[("xrandr", "--fb", "1280x1900")],
        while_asked=[("xrandr", "--fb", "1280x1624")],
        switched=[("primary", "1024x768"), ("covers-primary",),
                  ("lit", "1280x1792", ("DUMMY0", "1280x1024", 0, 0),
                   ("DUMMY1", "1024x768", 0, 1024))],
        windowed=[("lit", "1280x1624", *SMALL_BELOW_OUTPUTS)]),
    # The viewer's own restore refused at the CRTC, after the screen grew for it: the viewer says
    # so, and gives the screen back the size that holds the output as it is still switched.
    "unguarded-restore-refused": Case(server=XORG, steps=[
        ("desktop", "primary-right"), ("refusing",), ("alone",), ("start", "a"),
        ("box", QUESTION, "yes"), ("viewer",), ("primary", "1024x768"), ("focus",), ("key", "F1"),
        ("viewer",), ("said", "korvintasel: the display refused its desktop mode"),
        ("lit", "2304x1024", ("DUMMY0", "1280x1024", 0, 0), ("DUMMY1", "1024x768", 1280, 0)),
        ("end", "escape"),
    ], start=False, environment={"KORVINTASEL_REFUSE": "crtc:2:error"}),
    # Refused the desktop's mode, the guardian gives DUMMY0 back the 1024x768 it had, which
    # reaches beyond the desktop's height; DUMMY1, lit beyond the desktop while the viewer was
    # fullscreen, stays off. The screen is the least that holds DUMMY0, not the larger one it
    # had on the way.
    "restore-refused-grows-for-crtc-put-back": Case(server=XORG, steps=[
        ("own-mode",), ("layout", "1280x720")] + fullscreen_start("a") + [
        ("light", "DUMMY1", "1280x1024", 1280, 0), ("own-mode-gone",), ("end", "sigkill"),
        ("guardian-gone", "a"), ("lit", "1280x768", ("DUMMY0", "1024x768", 0, 0)),
    ], start=False, exit=-signal.SIGKILL),
})

# Display numbers of their own, away from the other tables' servers.
DISPLAYS = {"linux": range(71, 90)}

if __name__ == "__main__":
    # A viewer that dies of SIGSEGV leaves no core behind, unless its case asks for one.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    sys.exit(main(CASES, __doc__, DISPLAYS))
