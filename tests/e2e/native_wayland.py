#!/usr/bin/python3
"""End-to-end cases of the real viewer on a Wayland desktop without any X server: a headless sway
without Xwayland, where the viewer runs on SDL's Wayland driver and shows its boxes through
zenity.

No Wayland client changes an output's mode: the fullscreen viewer gets a 1024x768 drawable that
sway scales to the output, which keeps its mode. An output smaller than 1024x768 offers no such
mode, and the viewer asks the "Vabu GL" question. Without zenity and without X no box can show:
the viewer says what to install and runs on as without a display. The question is closed with
sway's close request here, which gives no answer (fullscreen): wtype's keys reach zenity's
window and move its focus, but do not press its buttons. Sway marks a window that holds off the
screen saver as inhibiting idle, which the cases read from its tree. Without sway, grim or wtype
the cases skip (exit 77) and say why."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SWAY, VIEWER_TITLE, Case, Sway, fail, log, main, step,  # noqa: E402
                     terminate, wait_for)

QUESTION = "Start FullScreen?"


@step("inhibits-idle")
def inhibits_idle(run):
    """Sway marks the viewer's window as inhibiting idle (the screen saver is held off)."""
    wait_for("sway to mark the viewer as inhibiting idle",
             lambda: run.display.inhibits_idle(run.window), 10)
    log("sway marks the viewer's window as inhibiting idle")


@step("drawn")
def drawn(run):
    """The viewer's window shows with sway's keyboard focus and draws; after F1, the new window
    (the old one may still show for a moment)."""
    old = {run.window}
    run.window = wait_for("the viewer's window",
                          lambda: run.find_window(VIEWER_TITLE, besides=old), 60)
    log(f"viewer window {run.window} shows")
    wait_for("sway's keyboard focus on the viewer's window", run.viewer_has_focus, 10)
    wait_for("the viewer's first frames", run.scene_drawn, 60)


@step("tiled")
def tiled(run):
    """The windowed window is not fullscreen and fills the tile sway gives it: a Wayland client
    cannot place or size its window, and sway tiles a window that asks for no fixed size."""
    x, y, width, height = run.geometry(run.window)
    log(f"window {width}x{height}+{x}+{y} on a {run.screen_size()} output")
    if run.display.fullscreen(run.window):
        fail("the windowed window is fullscreen")


@step("output-mode", after_end=True)
def output_mode(run, size):
    """Sway's output is in that mode, WxH: nothing switched it."""
    if run.screen_size() != size:
        fail(f"sway's output is in {run.screen_size()}, not {size}")
    log(f"sway's output is in {size}")


@step("typing")
def typing(run, *arguments):
    """wtype starts on these arguments (keys pressed, held for a span, let go) and goes on while
    the next steps look: one virtual keyboard for the whole sequence, since another wtype's
    keyboard would send its own keymap meanwhile."""
    run.typist = run.spawn(["wtype", "-s", "200"] + list(arguments))


@step("typed")
def typed(run):
    """The wtype of the last "typing" step has ended: every key it held is let go."""
    try:
        code = run.typist.wait(60)
    except subprocess.TimeoutExpired:
        fail("wtype did not end")
    if code != 0:
        fail(f"wtype ended with {code}")


@step("other-wayland-window")
def other_wayland_window(run):
    """Another client's window shows (zenity's) and is given the keyboard focus through sway
    (sway leaves the focus on a fullscreen window when another maps)."""
    run.spawn(["zenity", "--info", "--title", "other", "--text", "other window"])
    other = wait_for("the other window", lambda: run.find_window("other"), 20)
    run.display.swaymsg(f"[con_id={int(other, 16)}]", "focus")
    wait_for("sway's focus on the other window",
             lambda: run.display.focused() == int(other, 16), 10)


@step("focus-back-wayland")
def focus_back_wayland(run):
    """The other window goes, and sway gives the viewer's window the keyboard focus back."""
    for other in run.others:
        if other is not run.typist:
            terminate(other, 10)
    wait_for("sway's focus back on the viewer", run.viewer_has_focus, 10)


@step("stays-built")
def stays_built(run, seconds):
    """The viewer's window stays the one that showed last for the whole span: nothing rebuilds
    it again."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if run.find_window(VIEWER_TITLE, besides={run.window}):
            fail("the viewer rebuilt its window again")
        time.sleep(0.1)
    log(f"the viewer's window stayed for {seconds} s")


NO_ZENITY = "korvintasel: boxes on Wayland need zenity: install the zenity package"

CASES = {
    # The question closed without a button keeps fullscreen: the window covers the output.
    "fullscreen": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("geometry", "fullscreen"), ("inhibits-idle",),
        ("frames-drawn",), ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("banner", "fullscreen"),
        ("signal", signal.SIGTERM), ("gone",), ("output-mode", "1024x768"),
    ], sessions=(SWAY,)),
    # On a larger output the 1024x768 drawable is scaled to cover it; the output keeps its mode.
    "scaled-fullscreen": Case(server=Sway("1280x1024"), steps=[
        ("close-box", QUESTION), ("drawn",), ("geometry", "fullscreen"), ("frames-drawn",),
        ("shot", "scaled"), ("scene", "scaled"),
        ("close",), ("gone",), ("output-mode", "1280x1024"),
    ], sessions=(SWAY,)),
    "escape": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # F1 rebuilds the window windowed, in the tile sway gives it, then fullscreen again; sway
    # gives each new window the keyboard focus. F1 is held until the new window has the focus.
    "f1-both-ways": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("geometry", "fullscreen"),
        ("typing", "-P", "F1", "-s", "400", "-p", "F1"), ("drawn",), ("typed",), ("tiled",),
        ("inhibits-idle",),
        ("frames-drawn",), ("shot", "windowed"), ("scene", "windowed"), ("banner", "windowed"),
        ("typing", "-P", "F1", "-s", "400", "-p", "F1"), ("drawn",), ("typed",),
        ("geometry", "fullscreen"), ("inhibits-idle",), ("frames-drawn",),
        ("shot", "fullscreen-again"), ("scene", "fullscreen-again"),
        ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # F1 let go between the old window's end and the new one's focus reaches no window, and SDL
    # repeats it on: one rebuild all the same, with the keyboard still there for the new window
    # and with the keyboard gone (wtype's ends with it).
    "f1-tap": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("geometry", "fullscreen"), ("frames-drawn",),
        ("typing", "-P", "F1", "-s", "120", "-p", "F1", "-s", "3000"), ("drawn",), ("tiled",),
        ("stays-built", 2), ("typed",), ("stays-built", 1),
        ("typing", "-P", "F1", "-s", "120", "-p", "F1"), ("drawn",), ("typed",),
        ("geometry", "fullscreen"), ("stays-built", 2),
        ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # An arrow held through F1 goes on turning the new window, and stops once let go.
    "held-through-f1": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "1500", "-P", "F1", "-s", "400", "-p", "F1", "-s", "4000",
         "-p", "Right"),
        ("turned",), ("drawn",), ("tiled",), ("turning", "after-f1"), ("typed",),
        ("stops", "let-go"), ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # An arrow held while another window has the focus turns the scene there and after the
    # focus comes back; once let go, the scene stands still.
    "held-through-focus-change": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "10000", "-p", "Right"), ("turned",),
        ("other-wayland-window",), ("turning", "unfocused"), ("focus-back-wayland",),
        ("turning", "back"), ("typed",), ("stops", "let-go"),
        ("close",), ("gone",),
    ], sessions=(SWAY,)),
    # An arrow let go while another window has the focus stops once the focus is back.
    "let-go-while-unfocused": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "3000", "-p", "Right"), ("turned",),
        ("other-wayland-window",), ("typed",), ("focus-back-wayland",), ("stops", "let-go"),
        ("close",), ("gone",),
    ], sessions=(SWAY,)),
    # A held arrow turns the scene, with SDL's auto-repeats, until it is let go; keypad arrows
    # act as arrows with NumLock off; a key let go under Alt, pressed before Alt, or Alt let go
    # first, is released: once every key is up the scene stands still.
    "held-keys": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "2500", "-p", "Right"),
        ("turned",), ("turning", "held"), ("typed",), ("stops", "let-go"),
        ("typing", "-P", "KP_Left", "-s", "2500", "-p", "KP_Left"),
        ("turned",), ("typed",), ("stops", "keypad-let-go"),
        ("typing", "-P", "Right", "-s", "1000", "-P", "Alt_L", "-s", "500", "-p", "Right",
         "-s", "300", "-p", "Alt_L"),
        ("turned",), ("typed",), ("stops", "let-go-under-alt"),
        ("typing", "-P", "Right", "-s", "1000", "-P", "Alt_L", "-s", "500", "-p", "Alt_L",
         "-s", "300", "-p", "Right"),
        ("turned",), ("typed",), ("stops", "alt-let-go-first"),
        ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    "sigint": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("signal", signal.SIGINT), ("gone",),
    ], sessions=(SWAY,)),
    # An output smaller than 1024x768 offers no such mode: the switch is refused, and the
    # fallback question closed without a button ends the viewer.
    "no-1024x768-mode": Case(server=Sway("800x600"), steps=[
        ("close-box", QUESTION), ("close-box", "Vabu GL"), ("close-box", "ERROR"), ("gone",),
        ("output-mode", "800x600"),
    ], exit=1, sessions=(SWAY,)),
    # Asked for by name, SDL's Wayland driver is taken even where an X display is named.
    "wayland-driver-asked": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("signal", signal.SIGTERM), ("gone",),
    ], sessions=(SWAY,), environment={"SDL_VIDEODRIVER": "wayland", "DISPLAY": ":99"}),
    # Without zenity and without X no box shows: what to install is said, the boxes' texts go
    # to standard error, and the viewer ends as without a display.
    "no-zenity": Case(server=Sway("1024x768"), steps=[
        ("said", NO_ZENITY),
        ("said", "Start FullScreen?: Would You Like To Run In Fullscreen Mode?"),
        ("said", "ERROR: Program Will Now Close."),
    ], exit=1, sessions=(SWAY,), environment={"PATH": "/nonexistent"}),
}


# The X build's release sequences, each played by one wtype. SDL repeats the key pressed last that
# repeats in wtype's keymap, from 600 ms on under sway: the arrows, the keypad's, Z, Ctrl and
# NumLock do; Alt, AltGr, Shift, Super and Caps Lock do not, so a held arrow goes on repeating
# while they go down and stops repeating once Ctrl or NumLock does. Sway leaves a virtual
# keyboard's modifiers to its client, which wtype sends only for -M: its presses of Num_Lock and
# Caps_Lock lock nothing in sway's keyboard, which sends the windows no modifiers for them. SDL
# toggles its own NumLock and Caps Lock at those presses, and the viewer reads SDL's: that is the
# lock these rows change ("numlock-locks" shows that it holds). Each wtype's keyboard starts with
# every lock off in SDL's view as well.
REPEATING = ["-s", "1500"]


def down(key):
    return ["-P", key]


def up(key):
    return ["-p", key]


def tap(key):
    return ["-P", key, "-p", key]


def held_through(key, changes, after=()):
    """One wtype: the key held until SDL auto-repeats it, the changes made while it goes on, the
    key let go while they hold a second later, then the changes after; the scene turns while the
    key is held and stands still once wtype has ended."""
    arguments = down(key) + REPEATING + sum(changes, []) + ["-s", "1000"] + up(key) + \
        ["-s", "300"] + sum(after, [])
    return [("typing", *arguments), ("turned",), ("typed",)]


RELEASE_SEQUENCES = {
    "altgr": held_through("Right", [down("ISO_Level3_Shift")], [up("ISO_Level3_Shift")]),
    "numlock": held_through("KP_Left", [tap("Num_Lock")], [tap("Num_Lock")]),
    "alt-and-numlock": held_through("KP_Right", [down("Alt_L"), tap("Num_Lock"), up("Alt_L")],
                                    [tap("Num_Lock")]),
    "caps-lock": held_through("Up", [tap("Caps_Lock")], [tap("Caps_Lock")]),
    "ctrl": held_through("Right", [down("Control_L")], [up("Control_L")]),
    "shift": held_through("Left", [down("Shift_L")], [up("Shift_L")]),
    "super": held_through("Down", [down("Super_L")], [up("Super_L")]),
    # Z tilts the scene.
    "several": held_through("z", [down("Control_L"), down("Alt_L"), REPEATING, up("Control_L"),
                                  down("Shift_L"), tap("Caps_Lock")],
                            [up("Alt_L"), up("Shift_L"), tap("Caps_Lock")]),
    # A keypad arrow held with NumLock on in SDL's view does not act: the scene stays as it was.
    # (The X build's Alt+Tab row has no match here: this sway binds no keys.)
    "numlock-locks": [
        ("shot", "before-numlock"),
        ("typing", *tap("Num_Lock"), "-s", "300", *down("KP_Left"), *REPEATING, *up("KP_Left"),
         *tap("Num_Lock")),
        ("typed",), ("shot", "after-numlock"), ("same", "before-numlock", "after-numlock")],
}


def released_under(*names):
    """Each sequence of RELEASE_SEQUENCES in one viewer, the scene standing still after each."""
    steps = [("close-box", QUESTION), ("drawn",), ("frames-drawn",)]
    for name in names:
        steps += RELEASE_SEQUENCES[name] + [("stops", name)]
    return Case(server=Sway("1024x768"), steps=steps + [("key", "Escape"), ("gone",)],
                sessions=(SWAY,))


CASES.update({
    # The last key a wtype lets go is released, though sway sends its release at once with the
    # focus loss and the keyboard's end, as when SDL lets go of the keys itself: the scene stands
    # still before any other keyboard comes (a new one would release it at its focus-in).
    "let-go-as-keyboard-goes": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "1500", "-p", "Right"), ("turned",), ("typed",),
        ("stands-still", "arrow-let-go"),
        ("typing", "-P", "KP_Left", "-s", "1500", "-p", "KP_Left"), ("turned",), ("typed",),
        ("stands-still", "keypad-let-go"),
        ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # Every key held is let go under another modifier or lock state than it was pressed in; once
    # every key is up the scene stands still.
    "released-under-alt": released_under("altgr", "alt-and-numlock"),
    "released-under-locks": released_under("numlock-locks", "numlock", "caps-lock"),
    "released-under-modifiers": released_under("ctrl", "shift", "super", "several"),
})

if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
