"""The steps that press keys, and the focus and minimising that decide where keys go."""

import re
import subprocess
import time

from .common import VIEWER_TITLE, fail, log, wait_for
from .pictures import agrees, compare, mean_difference, read_ppm
from .processes import terminate
from .registry import step


@step("focus")
def focus(run):
    """The viewer's window is given the keyboard focus."""
    run.x_client("xdotool", "windowfocus", "--sync", run.window)


@step("key")
def press_key(run, key):
    """A key pressed and released in the focused window."""
    run.press(key)


@step("turn")
def turn(run, key, label, new_label, seconds=60):
    """A key held until the picture differs from the screenshot label, which keeps the turn well
    short of a whole one at any frame rate; the picture then is kept as the screenshot new_label."""
    run.x_client("xdotool", "keydown", key)
    try:
        wait_for(f"{key} to change the picture from {label}",
                 lambda: agrees(run.shots[label], read_ppm(run.grab()), "differs"), seconds)
    finally:
        run.x_client("xdotool", "keyup", key)
    run.timed_shots.add(new_label)
    run.shot(new_label)
    compare(run.shots[label], run.shots[new_label], "differs", (label, new_label))


@step("stops")
def stops(run, label):
    """The scene stands still: the view is put back with O (a turned scene moves the spinning
    parts out of the part that comparisons leave out), then screenshots are taken 0.3 s apart
    until three in a row agree, for up to 10 s; the last one is kept."""
    run.press("o")
    stands_still(run, label)


@step("stands-still")
def stands_still(run, label):
    """The scene stands still as it is, no key pressed to put the view back: screenshots 0.3 s
    apart until three in a row agree, for up to 10 s; the last one is kept. The spinning parts
    that a turn has moved out of the part comparisons leave out are thin: they changed a still,
    turned picture by 0.03 where a comparison allows 0.5, and a turn changes it by far more."""
    recent = []
    deadline = time.monotonic() + 10
    while True:
        recent = (recent + [read_ppm(run.grab())])[-3:]
        if len(recent) == 3 and max(mean_difference(recent[0], shot) for shot in recent[1:]) <= 0.5:
            break
        if time.monotonic() > deadline:
            run.shot(f"{label}-still-turning")
            fail(f"{label}: the scene still turns 10 s after every key was let go")
        time.sleep(0.3)
    run.shot(label)


@step("keyboard-layout")
def layout(run, name):
    """The X server's keyboard takes that XKB layout (setxkbmap), as a desktop's keyboard
    setting gives it, and reports it back."""
    run.x_client("setxkbmap", "-layout", name)
    wait_for(f"the {name} layout", lambda: re.search(
        rf"^layout:\s*{name}$", run.x_client("setxkbmap", "-query"), re.MULTILINE), 10)


@step("keydown")
def key_down(run, key):
    """A key pressed, wherever the focus is, and left down."""
    run.x_client("xdotool", "keydown", key)


@step("keyup")
def key_up(run, key):
    """A key let go, wherever the focus is."""
    run.x_client("xdotool", "keyup", key)


def focus_back(run):
    """The other window goes, so that nothing of it shows in the viewer's later screenshots, and
    the viewer's window gets the keyboard focus back."""
    for other in run.others:
        terminate(other, 10)
    run.x_client("xdotool", "windowactivate", "--sync", run.window, check=False)
    run.x_client("xdotool", "windowfocus", "--sync", run.window)
    wait_for("the keyboard focus back on the viewer", run.viewer_has_focus, 10)


@step("other-window")
def other_window(run):
    """Another client's window shows and takes the keyboard focus."""
    run.spawn(["xmessage", "-name", "other", "other window"])
    other = wait_for("the other window", lambda: run.find_window("other"), 20)
    run.x_client("xdotool", "windowactivate", "--sync", other, check=False)
    run.x_client("xdotool", "windowfocus", "--sync", other)


@step("focus-back")
def focus_back_step(run):
    """The viewer's window gets the keyboard focus back from the other window."""
    focus_back(run)


def hidden(run):
    """Minimised: no longer shown, or (mutter keeps minimised windows mapped) marked hidden."""
    state = run.x_client("xprop", "-id", run.window, "_NET_WM_STATE", check=False)
    return "_NET_WM_STATE_HIDDEN" in state or run.window not in dict(run.windows())


@step("minimise")
def minimise(run):
    """The window is minimised (iconified) and no longer shown."""
    run.x_client("xdotool", "windowminimize", "--sync", run.window)
    wait_for("the viewer's window to be minimised", lambda: hidden(run), 10)
    if run.viewer.poll() is not None:
        fail("the viewer ended while minimised")


@step("restore")
def restore(run):
    """The window is shown again, has the focus and draws."""
    run.x_client("xdotool", "windowactivate", "--sync", run.window, check=False)
    wait_for("the viewer's window to show again", lambda: not hidden(run), 10)
    focus_back(run)
    wait_for("the viewer to draw again", run.scene_drawn, 20)


@step("early-key")
def early_key(run, key, delay):
    """The key pressed as soon as the viewer's window has the focus (after the delay in ms),
    held 50 ms, a quick tap."""
    result = subprocess.run([run.options.early_key, VIEWER_TITLE, str(delay), key, "50"],
                            env=run.environment(), capture_output=True, text=True, timeout=90)
    if result.returncode != 0:
        fail(f"no early {key}: {result.stdout.strip()} {result.stderr.strip()}")
    log(result.stdout.strip())
    # The key went to this window; a rebuild's new window is another.
    run.window = result.stdout.split()[1]


@step("stays-minimised")
def stays_minimised(run, seconds):
    """The window stays minimised and the viewer runs on for the whole span."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not hidden(run) or run.viewer.poll() is not None:
            fail(f"the minimised viewer did not stay so for {seconds} s")
        time.sleep(0.1)
    log(f"the viewer stayed minimised for {seconds} s")


@step("has-focus")
def has_focus(run):
    """The viewer's window has the keyboard focus, up to a limit."""
    wait_for("the keyboard focus on the viewer's window", run.viewer_has_focus, 10)
