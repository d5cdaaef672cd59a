#!/usr/bin/python3
"""End-to-end cases of the real viewer under real window managers (openbox, xfwm4 without its
compositor, mutter in X11 mode in a D-Bus session of its own) and on a bare server: each test
starts its own Xvfb and, on it, the window manager, then runs the case's steps against the
viewer. The window managers frame (reparent) the viewer's windows, so windows are looked for in
the whole tree. A manager that is not installed makes its cases skip (exit 77). The Windows
build (--binary win32) runs its cases of the table under openbox."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BARE, BOTH, DESKTOPS, OPENBOX, VIEWER_TITLE, WINDOW_MANAGERS,  # noqa: E402
                     XFWM4, Case, Xvfb, fail, log, main, step, terminate, unanswered_box,
                     wait_for)
from harness.steps_boxes import check_box_class  # noqa: E402

SMALL = Xvfb("1024x768x16")
LARGE = Xvfb("1280x1024x24")
# The display reached over TCP, as ssh -X reaches it: the X server cannot tell which process made
# a window there, so the viewer's box watch finds no box.
REMOTE = Xvfb("1280x1024x24", tcp=True)


def top_level(run, window):
    """The root's child that holds window: the manager's frame, or the window itself."""
    current = window
    while True:
        info = run.x_client("xwininfo", "-children", "-id", current)
        parent = next(line for line in info.splitlines()
                      if line.strip().startswith("Parent window id:"))
        if "(the root window)" in parent:
            return current
        current = parent.split()[3]


def frame_extents(run):
    text = run.x_client("xprop", "-id", run.window, "_NET_FRAME_EXTENTS", check=False)
    if "=" not in text:
        return (0, 0, 0, 0)
    return tuple(int(part) for part in text.split("=", 1)[1].split(","))


@step("frame-origin")
def check_frame_origin(run):
    """The outer corner of the framed window (the client's corner less _NET_FRAME_EXTENTS) is at
    the origin where the manager puts it there. The Windows build under Wine is reported only:
    Wine asks for its client area where the Windows frame would put it (at 4, 23, with static
    gravity), and the manager draws its own, thinner frame around that."""
    x, y, _, _ = run.geometry(run.window)
    left, _, top, _ = frame_extents(run)
    corner = (x - left, y - top)
    log(f"{run.session.name}: client at ({x}, {y}), frame extents left {left} top {top}: "
        f"outer corner at {corner}")
    if run.session.frame_at_origin and run.binary.name == "linux" and corner != (0, 0):
        fail(f"the frame's outer corner is at {corner}, not at the origin")


def on_screen(run, window):
    """Whether a window shows on the screen: larger than a pixel, and not placed off it."""
    x, y, width, height = run.geometry(hex(window))
    return width > 1 and height > 1 and x + width > 0 and y + height > 0


@step("on-top")
def check_on_top(run):
    """No other shown top-level window stands above the viewer's: its frame is the topmost of the
    root's children that hold a shown, named window (the managers keep windows of their own, some
    of them above every client)."""
    holders = {int(top_level(run, window), 16) for window, name in run.windows()
               if not name.lower().startswith(run.session.name)}
    # XQueryTree, and so xwininfo, lists the root's children bottommost first.
    stack = [int(line.strip().split()[0], 16) for line in
             run.x_client("xwininfo", "-root", "-children").splitlines()
             if line.strip().startswith("0x")]
    shown = [window for window in stack if window in holders and on_screen(run, window)]
    top = int(top_level(run, run.window), 16)
    if not shown or shown[-1] != top:
        fail(f"the viewer's window {top:#x} is not above every other: {shown[-4:]}")


@step("keys")
def keys(run, arguments):
    """One xdotool command with those arguments: keys pressed and let go at once, faster than a
    frame."""
    run.x_client("xdotool", *arguments.split())


@step("start-failing-teardown")
def start_failing_teardown(run):
    """The viewer whose teardown fails at each release made while the window exists starts."""
    run.viewer_path = run.options.shutdown_failures
    run.start_viewer()


@step("terminated")
def terminated(run):
    """SIGTERM ends the current viewer, with 0."""
    run.viewer.send_signal(signal.SIGTERM)
    code = run.viewer.wait(30)
    log(f"viewer {run.current} ended with {code} on SIGTERM")
    if code != 0:
        fail(f"viewer {run.current} ended with {code}, not 0")


# The class of another program's windows that carry a box's caption.
FOREIGN_CLASS = "foreign"


def foreign_windows(run):
    """Another program's windows of the run that are up: (window, process) pairs."""
    return vars(run).setdefault("foreign_windows", [])


@step("foreign-window")
def foreign_window(run, caption):
    """Another program's window with that caption shows (xmessage, of a class of its own), marked
    as answered so that the box steps pass it by."""
    before = {window for window, name in run.windows() if name == caption}
    process = run.spawn(["xmessage", "-name", FOREIGN_CLASS, "-title", caption,
                         "another program's window"])
    window = wait_for(f'the other program\'s "{caption}" window',
                      lambda: run.find_window(caption, besides=before), 20)
    run.display.mark(window)
    foreign_windows(run).append((window, process))
    log(f'another program\'s "{caption}" window {window} shows')


@step("foreign-untouched")
def foreign_untouched(run):
    """Each of the other program's windows still carries its own class and, on a server without a
    window manager (where nothing else moves the focus), has not been given the focus; then it
    goes."""
    for window, process in foreign_windows(run):
        found = run.x_client("xprop", "-id", window, "WM_CLASS", check=False).strip()
        log(f"the other program's window {window}: {found}")
        if f'"{FOREIGN_CLASS}"' not in found:
            fail(f"the other program's window {window} was given another class: {found}")
        if run.manager is None and run.display.focused() == int(window, 16):
            fail(f"the other program's window {window} was given the focus")
        terminate(process, 10)
        wait_for(f"the other program's window {window} to go",
                 lambda: window not in dict(run.windows()), 10)
    foreign_windows(run).clear()


# How soon after a box has gone the viewer's next step must show. It takes a fraction of a second
# (0.3 s measured under the sanitizers); a box watch that waits out its 5 s deadline, which began
# before the box showed, holds the viewer up for more than 3 s even when the box is answered a
# second or two after it shows.
NEXT_STEP_SECONDS = 2.0


def window_shown(run):
    run.window = run.find_window(VIEWER_TITLE)
    return run.window


# What the viewer does next after a box, as the "answered-promptly" step names it: what is waited
# for, and the probe that finds it.
NEXT_STEPS = {
    "window": ("the viewer's window", window_shown),
    "drawn": ("the viewer's scene drawn", lambda run: window_shown(run) and run.scene_drawn()),
}


def next_step_probe(run, next_step):
    if next_step in NEXT_STEPS:
        return NEXT_STEPS[next_step]
    return f'the "{next_step}" box', lambda run: run.find_window(next_step)


@step("answered-promptly")
def answered_promptly(run, caption, answer, next_step):
    """The box is answered as soon as it shows, and what the viewer does next ("window": its
    window shows; "drawn": it draws its scene; a caption: that box shows) follows within
    NEXT_STEP_SECONDS of the box's going. The viewer's window found is the one later steps are
    about."""
    what, probe = next_step_probe(run, next_step)
    wait_for(f'the "{caption}" box', lambda: run.find_window(caption), 60, pause=0.02)
    shown = time.monotonic()
    run.display.answer_box(caption, run.binary.box_keys[answer], 60, run.session.tree,
                           alive=lambda: run.viewer.poll() is None)
    answered = time.monotonic()
    wait_for(what, lambda: probe(run), 60, pause=0.02)
    delay = time.monotonic() - answered
    log(f'"{caption}" box gone {answered - shown:.2f} s after it showed; {what} {delay:.2f} s '
        "after that")
    if delay > NEXT_STEP_SECONDS:
        fail(f'{what} came {delay:.2f} s after the "{caption}" box went, not within '
             f"{NEXT_STEP_SECONDS} s")


@step("box-up")
def box_up(run, caption):
    """The current viewer's box shows with the viewer's class and is left up, marked so that the
    box steps for another viewer's box pass it by."""
    check_box_class(run, caption)
    box = unanswered_box(run, caption)
    run.display.mark(box)
    log(f'"{caption}" box {box} left up')


@step("auto-repeats")
def auto_repeats(run):
    """The keys held auto-repeat a few times: the X server's auto-repeat delay and three of its
    repeat periods go by, as xset reports them."""
    settings = run.x_client("xset", "q")
    found = re.search(r"auto repeat delay:\s*(\d+)\s+repeat rate:\s*(\d+)", settings)
    if not found:
        fail(f"xset reports no auto-repeat delay and rate: {settings}")
    delay, rate = int(found.group(1)), int(found.group(2))
    time.sleep(delay / 1000 + 3 / rate)


def num_lock_on(run):
    return re.search(r"Num Lock:\s*on", run.x_client("xset", "q")) is not None


@step("num-lock-off")
def num_lock_off(run):
    """NumLock is off, as its indicator shows (xset q): tapped when it is on, as mutter sets it
    when it starts."""
    if num_lock_on(run):
        run.press("Num_Lock")
        wait_for("NumLock to go off", lambda: not num_lock_on(run), 10)


@step("activate")
def activate(run):
    """The viewer's window is activated, through the window manager where there is one, and has
    the keyboard focus, the other window staying up (Wine takes the keyboard only so)."""
    run.x_client("xdotool", "windowactivate", "--sync", run.window, check=False)
    run.x_client("xdotool", "windowfocus", "--sync", run.window)
    wait_for("the keyboard focus on the viewer's window", run.viewer_has_focus, 10)


def held_through(key, changes, after=()):
    """The key held until it acts and auto-repeats, the changes made while it goes on repeating
    under them, the key let go while they hold, then the steps after: the scene then stands
    still."""
    return ([("keydown", key), ("turned",), ("auto-repeats",)] + list(changes) +
            [("auto-repeats",), ("keyup", key)] + list(after))


# A held key's release undoes what its press did, whatever modifiers or locks hold by then.
RELEASE_SEQUENCES = {
    "alt": held_through("Right", [("keydown", "Alt_L")], [("keyup", "Alt_L")]),
    "alt-let-go-first": held_through("Right", [("keydown", "Alt_L"), ("auto-repeats",),
                                               ("keyup", "Alt_L")]),
    "altgr": held_through("Right", [("keydown", "ISO_Level3_Shift")],
                          [("keyup", "ISO_Level3_Shift")]),
    "numlock": held_through("KP_Left", [("key", "Num_Lock")], [("key", "Num_Lock")]),
    "alt-and-numlock": held_through("KP_Right", [("keydown", "Alt_L"), ("key", "Num_Lock"),
                                                 ("keyup", "Alt_L")], [("key", "Num_Lock")]),
    "caps-lock": held_through("Up", [("key", "Caps_Lock")], [("key", "Caps_Lock")]),
    "ctrl": held_through("Right", [("keydown", "Control_L")], [("keyup", "Control_L")]),
    "shift": held_through("Left", [("keydown", "Shift_L")], [("keyup", "Shift_L")]),
    "super": held_through("Down", [("keydown", "Super_L")], [("keyup", "Super_L")]),
    # Z tilts the scene. (Ctrl and Alt with an arrow switch the window managers' desktops.)
    "several": held_through("z", [("keydown", "Control_L"), ("keydown", "Alt_L"),
                                  ("auto-repeats",), ("keyup", "Control_L"),
                                  ("keydown", "Shift_L"), ("key", "Caps_Lock")],
                            [("keyup", "Alt_L"), ("keyup", "Shift_L"), ("key", "Caps_Lock")]),
    # Alt+Tab: the window manager grabs the keyboard and takes the releases made meanwhile; with
    # the viewer's window alone the focus comes back to it when Alt is let go.
    "alt-tab": held_through("Right", [("keydown", "Alt_L"), ("auto-repeats",), ("key", "Tab")],
                            [("keyup", "Alt_L"), ("has-focus",)]),
}


def released_under(*names):
    """Each sequence of RELEASE_SEQUENCES in one viewer, the scene standing still after each."""
    steps = [("box", "Start FullScreen?", "no"), ("viewer",), ("frames-drawn",),
             ("num-lock-off",)]
    for name in names:
        steps += RELEASE_SEQUENCES[name] + [("stops", name)]
    return steps + [("key", "Escape"), ("gone",)]


def minimised_waits(ending):
    """A viewer minimised under openbox (without a window manager nothing carries out the
    request) waits for its next message instead of spinning, then ending ends it at once."""
    return [("box", "Start FullScreen?", "no"), ("viewer",), ("frames-drawn",),
            ("minimise",), ("cpu-below", 20, 2.0)] + ending


CASES = {
    "fullscreen-f1": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("frames-drawn",),
        ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("key", "F1"),
        ("viewer",), ("frames-drawn",),
        ("key", "F1"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("frames-drawn",),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "fallback-close-button": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("frame-origin",), ("frames-drawn",),
        ("shot", "windowed"), ("scene", "windowed"), ("banner", "windowed"),
        ("close",), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "fallback-no": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], exit=1, sessions=DESKTOPS, binaries=BOTH),
    # The Windows program started as a person starts it under a window manager, windowed, drawing
    # the scene, ended with Escape; the installer's check starts it through its Start-menu
    # shortcut this way.
    "windowed-escape": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("frames-drawn",), ("shot", "windowed"),
        ("scene", "windowed"), ("banner", "windowed"),
        ("key", "Escape"), ("gone",),
    ], sessions=(OPENBOX,), binaries=("win32",)),
    # A box closed without a button gives no answer: the question keeps fullscreen, the fallback
    # question closes the program.
    "question-closed": Case(server=SMALL, steps=[
        ("close-box", "Start FullScreen?"),
        ("viewer",), ("geometry", "fullscreen"), ("frames-drawn",),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # On a bare server the focus is nowhere once the display window has gone: the box after a
    # failed open takes the focus itself.
    "images-missing": Case(server=LARGE, images="none", steps=[
        ("box", "Start FullScreen?", "no"),
        ("focused-box", "ERROR", "ok"),
    ], exit=1, sessions=DESKTOPS, binaries=BOTH),
    "fallback-closed": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "yes"),
        ("close-box", "Vabu GL"),
        ("box", "ERROR", "ok"),
    ], exit=1, sessions=DESKTOPS),
    # Every box takes the keyboard focus by itself, over the focused window too, and carries the
    # viewer's class; the keys typed at a box stay with it: Escape there leaves the viewer running.
    "reader-box": Case(server=LARGE, images="corrupt", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box-class", "Error"), ("focused-box", "Error", "no"),
        ("viewer",), ("frames-drawn",),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # The teardown's three boxes that come while the window exists (the viewer built to fail
    # those releases).
    "shutdown-boxes": Case(server=LARGE, start=False, steps=[
        ("start-failing-teardown",),
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",), ("key", "Escape"),
        ("box-class", "SHUTDOWN ERROR"), ("focused-box", "SHUTDOWN ERROR", "no"),
        ("focused-box", "SHUTDOWN ERROR", "ok"), ("focused-box", "SHUTDOWN ERROR", "ok"),
        ("gone",),
    ], exit=1, sessions=DESKTOPS),
    # A second viewer's question takes the focus from the first viewer's window; Escape there
    # answers it and leaves the first viewer running.
    "second-question": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("start", "second"),
        ("box-class", "Start FullScreen?"), ("focused-box", "Start FullScreen?", "no"),
        ("viewer",), ("terminated",),
        ("current", ""), ("focus",), ("has-focus",),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # Held keys stay held while another window has the focus; a key let go meanwhile is released
    # when the viewer gets the focus back. How far a held arrow has turned the scene depends on
    # the frame rate, and a turned scene moves the spinning parts out of the part that comparisons
    # leave out: so the view is put back with O, and a key that still acts turns it away again.
    "held-keys": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",), ("shot", "first"),
        ("keydown", "Right"), ("turned",), ("other-window",), ("turning", "away"),
        ("keyup", "Right"), ("focus-back",), ("stops", "released"),
        ("shot", "back-1"), ("same", "first", "back-1"),
        ("unchanged-for", "back-1", 0.7),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "minimise-restore": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("minimise",), ("stays-minimised", 1.0), ("restore",), ("frames-drawn",),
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
        ("viewer",), ("frames-drawn",),
        ("keydown", "KP_Left"), ("turning", "held"), ("keyup", "KP_Left"),
        ("key", "Escape"), ("gone",),
    ], sessions=(BARE, OPENBOX)),
    # A key held through everything a window goes through keeps acting, and once every key is up
    # the scene stands still. An arrow held through F1 (both ways) turns the new window; held
    # while another window has the focus and takes a key, it turns the scene there and after
    # coming back; held through minimising (and another key typed meanwhile, which ends the
    # arrow's auto-repeat), it turns the restored window. F1 and an arrow pressed and let go at
    # once, in one frame, rebuild the window and leave nothing held.
    "held-through-f1": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("keydown", "Right"), ("turned",), ("key", "F1"),
        ("viewer",), ("geometry", "fullscreen"), ("turning", "held-fullscreen"),
        ("keyup", "Right"), ("stops", "let-go-fullscreen"),
        ("keydown", "Right"), ("turned",), ("key", "F1"),
        ("viewer",), ("turning", "held-windowed"),
        ("keyup", "Right"), ("stops", "let-go-windowed"),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS, binaries=BOTH),
    "held-through-focus-change": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("keydown", "Right"), ("turned",), ("other-window",), ("key", "x"),
        ("turning", "unfocused"),
        ("focus-back",), ("turning", "back"), ("keyup", "Right"), ("stops", "let-go"),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS, binaries=BOTH),
    "held-through-minimise": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("keydown", "Right"), ("turned",), ("minimise",), ("key", "x"), ("restore",),
        ("turning", "restored"), ("keyup", "Right"), ("stops", "let-go"),
        ("key", "Escape"), ("gone",),
    ], sessions=WINDOW_MANAGERS, binaries=BOTH),
    "f1-and-arrow-at-once": Case(server=SMALL, steps=[
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",),
        ("keys", "keydown F1 keydown Right keyup Right keyup F1"),
        ("viewer",), ("geometry", "fullscreen"), ("stops", "fullscreen"),
        ("keys", "keydown F1 keydown Right keyup Right keyup F1"),
        ("viewer",), ("stops", "windowed"),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS, binaries=BOTH),
    # Every key held is let go under another modifier or lock state than it was pressed in,
    # which the X server's auto-repeat goes on under; once every key is up the scene stands still.
    "released-under-alt": Case(server=LARGE, steps=released_under(
        "alt", "alt-let-go-first", "altgr", "alt-and-numlock"),
        sessions=DESKTOPS, binaries=BOTH),
    "released-under-locks": Case(server=LARGE, steps=released_under("numlock", "caps-lock"),
                                 sessions=DESKTOPS, binaries=BOTH),
    "released-under-modifiers": Case(server=LARGE, steps=released_under(
        "ctrl", "shift", "super", "several"), sessions=DESKTOPS, binaries=BOTH),
    # Alt+Tab with an arrow held, alone and with another window to switch to (under a window
    # manager the focus goes there, and the arrow, let go meanwhile, is released on coming back).
    "alt-tab-while-held": Case(server=LARGE, steps=[
        ("box", "Start FullScreen?", "no"), ("viewer",), ("frames-drawn",),
        *RELEASE_SEQUENCES["alt-tab"], ("stops", "alone"),
        ("other-window",), ("activate",),
        ("keydown", "Right"), ("turned",), ("auto-repeats",), ("keydown", "Alt_L"),
        ("auto-repeats",), ("key", "Tab"), ("auto-repeats",), ("keyup", "Right"),
        ("keyup", "Alt_L"),
        ("focus-back",), ("stops", "switched"),
        ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS, binaries=BOTH),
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
    # SIGTERM and SIGINT end the minimised viewer at once, with 0; the Windows program has no
    # signals, and a close request ends it.
    "minimised-waits-sigterm": Case(server=LARGE, steps=minimised_waits(
        [("signal", signal.SIGTERM), ("ends-within", 10)]), sessions=(OPENBOX,)),
    "minimised-waits-sigint": Case(server=LARGE, steps=minimised_waits(
        [("signal", signal.SIGINT), ("ends-within", 10)]), sessions=(OPENBOX,)),
    "minimised-waits": Case(server=LARGE, steps=minimised_waits(
        [("close",), ("ends-within", 30)]), sessions=(OPENBOX,), binaries=("win32",)),
    # The viewer touches only its own boxes: another program's window with the box's caption,
    # up before the box or made while it is up, keeps its class and gets no focus from the
    # viewer; the box gets them.
    "foreign-caption-before-box": Case(server=LARGE, images="corrupt", steps=[
        ("box-shows", "Start FullScreen?"), ("foreign-window", "Error"),
        ("box", "Start FullScreen?", "no"),
        ("box-class", "Error"), ("focused-box", "Error", "no"), ("foreign-untouched",),
        ("viewer",), ("frames-drawn",), ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    "foreign-caption-while-box-up": Case(server=LARGE, images="corrupt", steps=[
        ("box", "Start FullScreen?", "no"),
        ("box-class", "Error"), ("foreign-window", "Error"), ("box-class", "Error"),
        ("foreign-untouched",), ("box", "Error", "no"),
        ("viewer",), ("frames-drawn",), ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # Two viewers' boxes of one caption at once: each viewer's box gets the class, and the newer
    # box the focus; the first viewer's box is answered once the second viewer has gone.
    "two-questions": Case(server=LARGE, start=False, steps=[
        ("start", "first"), ("box-up", "Start FullScreen?"),
        ("start", "second"),
        ("box-class", "Start FullScreen?"), ("focused-box", "Start FullScreen?", "no"),
        ("viewer",), ("terminated",),
        ("current", "first"), ("box", "Start FullScreen?", "no"),
        ("viewer",), ("frames-drawn",), ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
    # On a display reached over TCP every box returns as soon as it is answered: the start-up
    # question, the fallback question and a picture's box, each followed at once by what comes
    # next.
    "remote-display-boxes": Case(server=REMOTE, images="corrupt", steps=[
        ("answered-promptly", "Start FullScreen?", "yes", "Vabu GL"),
        ("answered-promptly", "Vabu GL", "yes", "window"),
        ("answered-promptly", "Error", "ok", "drawn"),
        ("has-focus",), ("frames-drawn",), ("geometry", "windowed"), ("key", "Escape"),
        ("gone",),
    ], sessions=(BARE, OPENBOX, XFWM4)),
    "two-viewers-reader-box": Case(server=LARGE, images="corrupt", start=False, steps=[
        ("start", "first"), ("box", "Start FullScreen?", "no"), ("box-up", "Error"),
        ("start", "second"), ("box", "Start FullScreen?", "no"),
        ("box-class", "Error"), ("focused-box", "Error", "no"),
        ("viewer",), ("terminated",),
        ("current", "first"), ("box", "Error", "no"),
        ("viewer",), ("frames-drawn",), ("key", "Escape"), ("gone",),
    ], sessions=DESKTOPS),
}

# Each kind of box the viewer shows, put up by the steps before it, and the status the viewer ends
# with once SIGTERM or SIGINT has taken the box down: as Escape at the box would have ended it.
SIGNALLED_BOXES = {
    "question": dict(steps=[("box-shows", "Start FullScreen?")], exit=0),
    # Over TCP the box watch, which finds no box there, is still running when the signal comes.
    "question-over-tcp": dict(server=REMOTE, steps=[("box-shows", "Start FullScreen?")], exit=0),
    "fallback-question": dict(steps=[("box", "Start FullScreen?", "yes"),
                                     ("box-shows", "Vabu GL")], exit=1),
    "reader-box": dict(images="corrupt", steps=[("box", "Start FullScreen?", "no"),
                                                ("box-shows", "Error")], exit=0),
    "open-failure-box": dict(images="none", steps=[("box", "Start FullScreen?", "no"),
                                                   ("box-shows", "ERROR")], exit=1),
    "shutdown-box": dict(start=False, steps=[
        ("start-failing-teardown",), ("box", "Start FullScreen?", "no"), ("viewer",),
        ("frames-drawn",), ("key", "Escape"), ("box-shows", "SHUTDOWN ERROR")], exit=1),
}


def signalled_at(box, sent):
    """The box up, then the signal: the viewer ends within 2 s, its boxes and processes gone."""
    kind = SIGNALLED_BOXES[box]
    return Case(server=kind.get("server", LARGE), images=kind.get("images", "all"),
                start=kind.get("start", True),
                steps=kind["steps"] + [("signal", sent), ("ends-within", 2), ("nothing-left",)],
                exit=kind["exit"], sessions=(BARE,))


CASES.update({f"{name}-at-{box}": signalled_at(box, sent) for box in SIGNALLED_BOXES
              for name, sent in (("sigterm", signal.SIGTERM), ("sigint", signal.SIGINT))})


def taken_over_at(box):
    """The box up with the focus that the box watch gives it, then the X server gone and a new one
    at once on its display number: the viewer ends with 1 and makes no window on the new
    server."""
    kind = SIGNALLED_BOXES[box]
    caption = kind["steps"][-1][1]
    return Case(server=LARGE, images=kind.get("images", "all"), start=kind.get("start", True),
                steps=kind["steps"] + [("box-focused", caption), ("server-taken-over", 10)],
                exit=1, sessions=(BARE,), core_dumps=True)


# Over TCP the box watch finds no box, and holds its own connection for a while: the viewer ends
# of that connection's loss before SDL tries another way to show the box.
CASES.update({f"server-taken-over-at-{box}": taken_over_at(box) for box in SIGNALLED_BOXES
              if "server" not in SIGNALLED_BOXES[box]})

if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
