#!/usr/bin/python3
"""End-to-end cases of the real viewer on a Wayland desktop without any X server: a headless sway
without Xwayland, where the viewer runs on SDL's Wayland driver and shows its boxes through
zenity.

No Wayland client changes an output's mode: the fullscreen viewer gets a 1024x768 drawable that
sway scales to the output, which keeps its mode. An output smaller than 1024x768 offers no such
mode, and the viewer asks the "Vabu GL" question. Without zenity and without X no box can show:
the viewer says what to install and runs on as without a display. zenity's boxes are answered
with the keys of wayvnc's keyboard (wtype's keys do not reach GTK's windows), or closed with
sway's close request, which gives the answer of the Escape key, as zenity's Escape does: No, at
a question. What the viewer asks of the compositor
(its buffers' size, its cursor) is read from its own protocol log (WAYLAND_DEBUG). Sway marks a
window that holds off the screen saver as inhibiting idle, which the cases read from its tree.
Without sway, grim, wtype or wayvnc the cases skip (exit 77) and say why."""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SWAY, VIEWER_TITLE, Case, Sway, fail, log, main, step,  # noqa: E402
                     terminate, wait_for)
from harness.common import x11_session  # noqa: E402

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


def protocol_log(run):
    """The lines of the viewer's protocol log so far (its boxes' too, while they show)."""
    with open(run.viewer_log(), errors="replace") as output:
        return output.read().splitlines()


BUFFER = re.compile(r"create_(?:buffer|immed)\(new id (wl_buffer@\d+), (?:\d+, )?(\d+), (\d+),")
WINDOW_SURFACE = re.compile(r"get_xdg_surface\(new id xdg_surface@\d+, (wl_surface@\d+)\)")
ATTACH = re.compile(r"-> (wl_surface@\d+)\.attach\((wl_buffer@\d+),")
VIEWPORT = re.compile(r"get_viewport\(new id (wp_viewport@\d+), (wl_surface@\d+)\)")
DESTINATION = re.compile(r"-> (wp_viewport@\d+)\.set_destination\((-?\d+), (-?\d+)\)")


def window_buffers(lines):
    """The size of the buffer attached last to the window made last, and the size its viewport
    scales it to (None without one), as "WxH"; object IDs are reused, so the log is read in
    order."""
    sizes, window, attached, viewports, destination = {}, None, None, {}, None
    for line in lines:
        if found := BUFFER.search(line):
            sizes[found[1]] = f"{found[2]}x{found[3]}"
        elif found := WINDOW_SURFACE.search(line):
            window, attached, destination = found[1], None, None
        elif (found := ATTACH.search(line)) and found[1] == window:
            attached = sizes.get(found[2])
        elif found := VIEWPORT.search(line):
            viewports[found[1]] = found[2]
        elif (found := DESTINATION.search(line)) and viewports.get(found[1]) == window:
            destination = f"{found[2]}x{found[3]}" if found[2] != "-1" else None
    return attached, destination


@step("drawable")
def drawable(run, size, scaled_to=None):
    """The viewer draws its window into buffers of that size, WxH, which sway shows scaled to
    scaled_to (or unscaled)."""
    wait_for(f"a {size} buffer on the viewer's window",
             lambda: window_buffers(protocol_log(run)) == (size, scaled_to), 10)
    log(f"the viewer's window shows {size} buffers, scaled to {scaled_to or 'nothing'}")


@step("point-at")
def point_at(run):
    """wayvnc's pointer moves into the middle of the viewer's window."""
    run.display.point_at(run.window)


ENTER = re.compile(r" (wl_pointer@\d+)\.enter\((\d+), ")
CURSOR = re.compile(r"-> (wl_pointer@\d+)\.set_cursor\((\d+), (\S+),")


def cursor_set(lines):
    """How the viewer set the cursor after the pointer entered its window last: "hidden" (no
    cursor image), "shown", or None (not yet)."""
    entered, cursor = None, None
    for line in lines:
        if found := ENTER.search(line):
            entered, cursor = found.group(1, 2), None
        elif (found := CURSOR.search(line)) and found.group(1, 2) == entered:
            cursor = "hidden" if found[3] == "nil" else "shown"
    return cursor


@step("cursor")
def cursor(run, kind):
    """With the pointer over its window, the viewer has the cursor "hidden" or "shown"."""
    wait_for(f"the cursor {kind} over the viewer's window",
             lambda: cursor_set(protocol_log(run)) == kind, 10)
    log(f"the cursor is {kind} over the viewer's window")


@step("other-workspace")
def other_workspace(run):
    """The viewer's window is moved to a workspace that is not shown: sway no longer shows it,
    and tells it nothing but that its frames are not being shown."""
    window = int(run.window, 16)
    run.display.swaymsg(f"[con_id={window}]", "move", "container", "to", "workspace", "hidden")
    wait_for("sway to hide the viewer's window",
             lambda: run.display.view(run.window).get("visible") is False, 10)


@step("x-box")
def x_box(run, caption, answer):
    """The box shows on the X server beside sway, as SDL's own X box, and is answered there with
    the binary's key for that answer."""
    x_display = x11_session.Display(run.server.x_server.display)
    x_display.answer_box(caption, run.binary.box_keys[answer], 60,
                         alive=lambda: run.viewer.poll() is None)


NO_ZENITY = "korvintasel: boxes on Wayland need zenity: install the zenity package"

# The viewer's requests to the compositor, in its output.
PROTOCOL_LOG = {"WAYLAND_DEBUG": "client"}

CASES = {
    # Yes: fullscreen, a 1024x768 drawable scaled to the larger output, the cursor hidden.
    "question-yes": Case(server=Sway("1280x1024", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("drawn",), ("geometry", "fullscreen"),
        ("drawable", "1024x768", "1280x1024"), ("point-at",), ("cursor", "hidden"),
        ("key", "Escape"), ("gone",), ("output-mode", "1280x1024"),
    ], sessions=(SWAY,), environment=PROTOCOL_LOG),
    # No: windowed, a 1024x768 client area unscaled, the cursor shown.
    "question-no": Case(server=Sway("1280x1024", remote_input=True), steps=[
        ("box", QUESTION, "no"), ("drawn",), ("geometry", "windowed"), ("drawable", "1024x768"),
        ("point-at",), ("cursor", "shown"), ("frames-drawn",), ("shot", "windowed"),
        ("scene", "windowed"), ("close",), ("gone",),
    ], sessions=(SWAY,), environment=PROTOCOL_LOG),
    # Without a 1024x768 mode, "Vabu GL" answered Yes runs windowed: sway sizes a floating window
    # to fit the smaller output, and the viewer draws at the size given; No ends it with "ERROR".
    "fallback-yes": Case(server=Sway("800x600", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("box", "Vabu GL", "yes"), ("drawn",), ("tiled",),
        ("drawable", "800x600"), ("frames-drawn",), ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,), environment=PROTOCOL_LOG),
    "fallback-no": Case(server=Sway("800x600", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("box", "Vabu GL", "no"), ("box", "ERROR", "ok"), ("gone",),
        ("output-mode", "800x600"),
    ], exit=1, sessions=(SWAY,)),
    # A reader's "Error" box is answered, and the viewer runs on with the image it could read.
    "image-corrupt": Case(server=Sway("1280x1024", remote_input=True), images="corrupt", steps=[
        ("box", QUESTION, "no"), ("box", "Error", "ok"), ("drawn",), ("geometry", "windowed"),
        ("frames-drawn",), ("shot", "corrupt"), ("scene", "corrupt"), ("key", "Escape"),
        ("gone",),
    ], sessions=(SWAY,)),
    # Fullscreen covers a 1024x768 output.
    "fullscreen": Case(server=Sway("1024x768", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("drawn",), ("geometry", "fullscreen"), ("inhibits-idle",),
        ("frames-drawn",), ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("banner", "fullscreen"),
        ("signal", signal.SIGTERM), ("gone",), ("output-mode", "1024x768"),
    ], sessions=(SWAY,)),
    # On a larger output the 1024x768 drawable is scaled to cover it; the output keeps its mode.
    "scaled-fullscreen": Case(server=Sway("1280x1024", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("drawn",), ("geometry", "fullscreen"), ("frames-drawn",),
        ("shot", "scaled"), ("scene", "scaled"),
        ("close",), ("gone",), ("output-mode", "1280x1024"),
    ], sessions=(SWAY,)),
    # The question's Escape key answers No, as on X: windowed. The viewer's Escape ends it.
    "escape": Case(server=Sway("1024x768", remote_input=True), steps=[
        ("box", QUESTION, "escape"), ("drawn",), ("tiled",), ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # F1 rebuilds the window windowed, in the tile sway gives it, then fullscreen again; sway
    # gives each new window the keyboard focus. F1 is held until the new window has the focus.
    "f1-both-ways": Case(server=Sway("1024x768", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("drawn",), ("geometry", "fullscreen"),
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
    # and with the keyboard gone (wtype's ends with it, and no other is there). The question
    # closed by sway gives No: windowed.
    "f1-tap": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("tiled",), ("frames-drawn",),
        ("typing", "-P", "F1", "-s", "120", "-p", "F1", "-s", "3000"), ("drawn",),
        ("geometry", "fullscreen"), ("stays-built", 2), ("typed",), ("stays-built", 1),
        ("typing", "-P", "F1", "-s", "120", "-p", "F1"), ("drawn",), ("typed",), ("tiled",),
        ("stays-built", 2),
        ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,)),
    # An arrow held through F1 goes on turning the new window, and stops once let go.
    "held-through-f1": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "1500", "-P", "F1", "-s", "400", "-p", "F1", "-s", "4000",
         "-p", "Right"),
        ("turned",), ("drawn",), ("geometry", "fullscreen"), ("turning", "after-f1"), ("typed",),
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
    # fallback question closed by sway answers No, which ends the viewer.
    "no-1024x768-mode": Case(server=Sway("800x600", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("close-box", "Vabu GL"), ("close-box", "ERROR"), ("gone",),
        ("output-mode", "800x600"),
    ], exit=1, sessions=(SWAY,)),
    # Asked for by name, SDL's Wayland driver is taken even where an X display is named.
    "wayland-driver-asked": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("signal", signal.SIGTERM), ("gone",),
    ], sessions=(SWAY,), environment={"SDL_VIDEODRIVER": "wayland", "DISPLAY": ":99"}),
    # A window on a workspace that is not shown gets no frame callbacks: the viewer waits for
    # them instead of spinning, and a close request still ends it at once.
    "hidden-windowed": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",), ("other-workspace",),
        ("cpu-below", 20, 2.0), ("close",), ("gone",),
    ], sessions=(SWAY,)),
    "hidden-fullscreen": Case(server=Sway("1024x768", remote_input=True), steps=[
        ("box", QUESTION, "yes"), ("drawn",), ("geometry", "fullscreen"), ("frames-drawn",),
        ("other-workspace",), ("cpu-below", 20, 2.0), ("signal", signal.SIGTERM), ("gone",),
    ], sessions=(SWAY,)),
    # Without zenity, SDL shows its own box on the X display that is named, and the viewer's
    # window opens on Wayland as asked.
    "no-zenity-x-box": Case(server=Sway("1024x768", x_beside=True), steps=[
        ("x-box", QUESTION, "no"), ("drawn",), ("tiled",), ("key", "Escape"), ("gone",),
    ], sessions=(SWAY,), environment={"SDL_VIDEODRIVER": "wayland", "PATH": "/nonexistent"}),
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


def with_modifier(modifier, key, keys):
    """wtype's arguments for the keys typed while a modifier key is held as a keyboard's is: wtype's
    -M sets the compositor's modifier, which its -P of the key does not, and -P presses the key,
    which SDL sees."""
    return ["-M", modifier] + down(key) + ["-s", "300"] + keys + up(key) + ["-m", modifier]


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
    # still before any other keyboard comes (a new one would release it at its focus-in). A key
    # tapped at once as the keyboard goes acts: Escape ends the viewer.
    "let-go-as-keyboard-goes": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",),
        ("typing", "-P", "Right", "-s", "1500", "-p", "Right"), ("turned",), ("typed",),
        ("stands-still", "arrow-let-go"),
        ("typing", "-P", "KP_Left", "-s", "1500", "-p", "KP_Left"), ("turned",), ("typed",),
        ("stands-still", "keypad-let-go"),
        ("typing", *tap("Escape")), ("gone",),
    ], sessions=(SWAY,)),
    # A key pressed with Alt held is a system key and does nothing, and Alt+F4 closes the window,
    # as on X; AltGr's keys are plain keys. Alt is the compositor's Alt modifier, not SDL's Alt,
    # which AltGr is too.
    "alt-keys": Case(server=Sway("1024x768"), steps=[
        ("close-box", QUESTION), ("drawn",), ("frames-drawn",), ("shot", "before-alt"),
        ("typing", *with_modifier("alt", "Alt_L", down("Right") + REPEATING + up("Right"))),
        ("typed",), ("shot", "after-alt"), ("same", "before-alt", "after-alt"),
        ("typing", *with_modifier("altgr", "ISO_Level3_Shift",
                                  down("Right") + REPEATING + up("Right"))),
        ("turned",), ("typed",), ("stops", "altgr-let-go"),
        ("typing", *with_modifier("alt", "Alt_L", down("F4") + ["-s", "100"] + up("F4"))),
        ("gone",),
    ], sessions=(SWAY,)),
    # Every key held is let go under another modifier or lock state than it was pressed in; once
    # every key is up the scene stands still.
    "released-under-alt": released_under("altgr", "alt-and-numlock"),
    "released-under-locks": released_under("numlock-locks", "numlock", "caps-lock"),
    "released-under-modifiers": released_under("ctrl", "shift", "super", "several"),
})

if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
