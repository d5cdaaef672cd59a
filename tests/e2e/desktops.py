#!/usr/bin/python3
"""End-to-end cases of the real viewer under real window managers (openbox, xfwm4 without its
compositor, mutter in X11 mode in a D-Bus session of its own) and on a bare server: each case
starts its own Xvfb and, on it, the window manager, then runs e2e.py's steps and a few of its own
against the viewer. The window managers frame (reparent) the viewer's windows, so windows are
looked for in the whole tree. A manager that is not installed makes its cases skip (exit 77)."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

import e2e  # noqa: E402
import private_x  # noqa: E402

# The captions of the viewer's boxes, which must all be gone once it has ended.
BOX_CAPTIONS = ("Start FullScreen?", "Vabu GL", "ERROR", "SHUTDOWN ERROR", "Error")

# How each session's window manager is started; None is a bare server.
SESSIONS = {
    "bare": None,
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "mutter": ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"],
}

# Where a manager puts the outer corner of the viewer's frame when the viewer asks for the screen
# origin: openbox and xfwm4 put it there; mutter places a new window by its own rules (centred on
# the screen) whatever position it asks for, so its corner is only reported. The Windows build
# under Wine is reported only too: Wine asks for its client area where the Windows frame would put
# it (at 4, 23, with static gravity), and the manager draws its own, thinner frame around that.
FRAME_AT_ORIGIN = {"openbox": True, "xfwm4": True, "mutter": False, "bare": True}

# One table of cases: the screen, the images ("all" or "none"), the steps (e2e.py's, and those
# below), the exit code, and the sessions it runs in.
#   ("frame-origin",)         the outer corner of the framed window (the client's corner less
#                             _NET_FRAME_EXTENTS) is at the origin where the manager puts it there
#   ("on-top",)               no other shown top-level window stands above the viewer's
#   ("close-box", caption)    a close request (the manager's close button) to that box
#   ("other-window",)         another client's window shows and takes the keyboard focus
#   ("focus-back",)           the viewer's window gets the keyboard focus back
#   ("keydown", key), ("keyup", key)   a key pressed, or let go, wherever the focus is
#   ("minimise",)             the window is minimised (iconified) and no longer shown
#   ("restore",)              the window is shown again, has the focus and draws
#   ("focused-box", caption, answer)  the box gets the keyboard focus by itself, and is answered
#   ("box-class", caption)    the box carries the viewer's X class, "OpenGL"
#   ("box-awaits-offer", caption, answer)  the Windows program's box under Wine on a bare server:
#                             it waits for a window manager's offer of the focus (ICCCM's
#                             WM_TAKE_FOCUS) and stays unfocused without one; given the offer,
#                             it takes the focus and is answered
#   ("second-viewer",)        a second viewer starts in the same folder, while the first runs
#   ("second-viewer-ends",)   the second viewer's window shows, SIGTERM ends it with 0; the first
#                             runs on
#   ("box-shows", caption)    the box shows (and is left unanswered)
#   ("nothing-left",)         no box of the viewer shows, and no process of it is left
#   ("early-key", key, ms)    the key pressed as soon as the viewer's window has the focus (after
#                             the delay), held 50 ms, a quick tap
#   ("turning", label)        the scene turns: of three screenshots 0.4 s and 0.7 s apart, the
#                             first differs from one of the others. A held arrow turns it by a
#                             step a frame, so two moments can show the same view when the turn
#                             between them is a whole number of rounds; two such turns together
#                             are not
WM_SESSIONS = ("openbox", "xfwm4", "mutter")
ALL_SESSIONS = ("bare",) + WM_SESSIONS
CASES = {
    "fullscreen-f1": ("1024x768x16", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("wait", 1.0),
        ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("key", "F1"),
        ("viewer",), ("wait", 1.0),
        ("key", "F1"),
        ("viewer",), ("geometry", "fullscreen"), ("on-top",), ("wait", 0.5),
        ("key", "Escape"), ("gone",),
    ], 0, WM_SESSIONS),
    "fallback-close-button": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("frame-origin",), ("wait", 1.0),
        ("shot", "windowed"), ("scene", "windowed"), ("banner", "windowed"),
        ("close",), ("gone",),
    ], 0, WM_SESSIONS),
    "fallback-no": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], 0, ALL_SESSIONS),
    # A box closed without a button gives no answer: the question keeps fullscreen, the fallback
    # question closes the program.
    "question-closed": ("1024x768x16", "all", [
        ("close-box", "Start FullScreen?"),
        ("viewer",), ("geometry", "fullscreen"), ("wait", 0.5),
        ("key", "Escape"), ("gone",),
    ], 0, ALL_SESSIONS),
    # On a bare server the focus is nowhere once the display window has gone: the box after a
    # failed open takes the focus itself.
    "images-missing": ("1280x1024x24", "none", [
        ("box", "Start FullScreen?", "no"),
        ("focused-box", "ERROR", "ok"),
    ], 0, ALL_SESSIONS),
    "fallback-closed": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("close-box", "Vabu GL"),
        ("box", "ERROR", "ok"),
    ], 0, ALL_SESSIONS),
    # Every box takes the keyboard focus by itself, over the focused window too, and carries the
    # viewer's class; the keys typed at a box stay with it: Escape there leaves the viewer running.
    "reader-box": ("1280x1024x24", "corrupt", [
        ("box", "Start FullScreen?", "no"),
        ("box-class", "Error"), ("focused-box", "Error", "no"),
        ("viewer",), ("wait", 1.0),
        ("key", "Escape"), ("gone",),
    ], 0, ALL_SESSIONS),
    # The teardown's three boxes that come while the window exists (the viewer built to fail
    # those releases).
    "shutdown-boxes": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5), ("key", "Escape"),
        ("box-class", "SHUTDOWN ERROR"), ("focused-box", "SHUTDOWN ERROR", "no"),
        ("focused-box", "SHUTDOWN ERROR", "ok"), ("focused-box", "SHUTDOWN ERROR", "ok"),
        ("gone",),
    ], 0, ALL_SESSIONS),
    # A second viewer's question takes the focus from the first viewer's window.
    "second-question": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5), ("second-viewer",),
        ("box-class", "Start FullScreen?"), ("focused-box", "Start FullScreen?", "no"),
        ("second-viewer-ends",), ("focus-back",), ("wait", 0.5),
        ("key", "Escape"), ("gone",),
    ], 0, ALL_SESSIONS),
    # Wine gives its framed windows the focus only when a window manager offers it: on a bare
    # server the Windows program's box after a failed open stays unfocused (Wine's, not the
    # program's: the program asks for the foreground), and takes the focus once offered.
    "box-awaits-offer": ("1280x1024x24", "none", [
        ("box", "Start FullScreen?", "no"),
        ("box-awaits-offer", "ERROR", "ok"),
    ], 0, ()),
    # Held keys stay held while another window has the focus; a key let go meanwhile is released
    # when the viewer gets the focus back. How far a held arrow has turned the scene depends on
    # the frame rate, and a turned scene moves the spinning parts out of the part that comparisons
    # leave out: so the view is put back with O, and a key that still acts turns it away again.
    "held-keys": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5), ("shot", "first"),
        ("keydown", "Right"), ("wait", 0.3), ("other-window",), ("turning", "away"),
        ("keyup", "Right"), ("focus-back",), ("wait", 0.3), ("key", "o"), ("wait", 0.3),
        ("shot", "back-1"), ("wait", 0.7), ("shot", "back-2"),
        ("same", "first", "back-1"), ("same", "back-1", "back-2"),
        ("key", "Escape"), ("gone",),
    ], 0, WM_SESSIONS),
    "minimise-restore": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("minimise",), ("wait", 1.0), ("restore",), ("wait", 0.5),
        ("shot", "restored"), ("scene", "restored"),
        ("key", "Escape"), ("gone",),
    ], 0, WM_SESSIONS),
    # A viewer killed while its question is up takes its box with it.
    "killed-during-question": ("1280x1024x24", "all", [
        ("box-shows", "Start FullScreen?"), ("signal", signal.SIGKILL), ("nothing-left",),
    ], -signal.SIGKILL, ("bare", "openbox")),
    "hung-up-during-question": ("1280x1024x24", "all", [
        ("box-shows", "Start FullScreen?"), ("signal", signal.SIGHUP), ("nothing-left",),
    ], -signal.SIGHUP, ("bare",)),
    # The keypad's arrows act as arrows with NumLock off.
    "keypad-arrows": ("1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 1.0),
        ("keydown", "KP_Left"), ("turning", "held"), ("keyup", "KP_Left"),
        ("key", "Escape"), ("gone",),
    ], 0, ("bare", "openbox")),
    # Quick taps as soon as the window has the focus: the fullscreen window, then the rebuilt
    # windowed one, then Escape the moment the fullscreen one is back.
    "early-keys": ("1024x768x16", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("early-key", "F1", 0),
        ("viewer",),
        ("early-key", "F1", 0),
        ("viewer",), ("geometry", "fullscreen"),
        ("early-key", "Escape", 0), ("gone",),
    ], 0, ALL_SESSIONS),
}


# The cases the Windows build (under Wine, through win32/run-exe) runs, by session: its boxes
# answered by keyboard (the one after a failed open focused by itself), the window framed and
# drawing, F1 both ways, the close button, Escape, a key let go in another window released on
# coming back; and on a bare server the box that waits for a manager's offer of the focus.
WIN32_CASES = {
    "openbox": ("fullscreen-f1", "fallback-close-button", "fallback-no", "images-missing",
                "held-keys"),
    "bare": ("box-awaits-offer",),
}


# The cases run against a test build of the viewer instead, named by its option.
PROBE_CASES = {"shutdown-boxes": "shutdown_failures"}


def Runs(session, case, binary):
    """Whether that binary runs the case in that session."""
    if binary == "win32":
        return case in WIN32_CASES.get(session, ())
    return case in CASES and session in CASES[case][4]


def Names(session, binary):
    return [f"{session}.{case}" for case in CASES if Runs(session, case, binary)]


class DesktopRun(e2e.Run):
    """One case in one session: e2e.py's steps, with windows found through the managers' frames."""

    def __init__(self, session, case, options):
        # The Windows build's logs and screenshots lie beside the Linux binary's.
        prefix = "win32." if options.binary == "win32" else ""
        super().__init__(f"{prefix}{session}.{case}", options)
        self.session, self.case = session, case
        self.manager = None
        self.other = None
        self.second = None
        if case in PROBE_CASES:
            options = argparse.Namespace(**vars(options))
            options.viewer = getattr(options, PROBE_CASES[case])
            self.options = options

    def WindowListing(self):
        """xwininfo's tree of every window, at any depth (a manager's frame holds the client). It
        walks the tree one query at a time and gives up when a window goes between two of them, as
        boxes and frames do: it is asked again then."""
        for _ in range(10):
            result = subprocess.run(["xwininfo", "-root", "-tree"], env=self.Environment(),
                                    capture_output=True, text=True, timeout=30)
            if result.returncode == 0:
                return result.stdout
            time.sleep(0.05)
        e2e.Fail(f"xwininfo -root -tree failed: {result.stderr.strip()}")

    def TopLevel(self, window):
        """The root's child that holds window: the manager's frame, or the window itself."""
        current = window
        while True:
            info = self.X("xwininfo", "-children", "-id", current)
            parent = next(line for line in info.splitlines()
                          if line.strip().startswith("Parent window id:"))
            if "(the root window)" in parent:
                return current
            current = parent.split()[3]

    def FrameExtents(self):
        text = self.X("xprop", "-id", self.window, "_NET_FRAME_EXTENTS", check=False)
        if "=" not in text:
            return (0, 0, 0, 0)
        return tuple(int(part) for part in text.split("=", 1)[1].split(","))

    def CheckFrameOrigin(self):
        x, y, _, _ = self.Geometry(self.window)
        left, _, top, _ = self.FrameExtents()
        corner = (x - left, y - top)
        e2e.Log(f"{self.session}: client at ({x}, {y}), frame extents left {left} top {top}: "
                f"outer corner at {corner}")
        if FRAME_AT_ORIGIN[self.session] and self.options.binary == "linux" and corner != (0, 0):
            e2e.Fail(f"the frame's outer corner is at {corner}, not at the origin")

    def OnScreen(self, window):
        """Whether a window shows on the screen: larger than a pixel, and not placed off it."""
        x, y, width, height = self.Geometry(hex(window))
        return width > 1 and height > 1 and x + width > 0 and y + height > 0

    def Hidden(self):
        """Minimised: no longer shown, or (mutter keeps minimised windows mapped) marked hidden."""
        state = self.X("xprop", "-id", self.window, "_NET_WM_STATE", check=False)
        return "_NET_WM_STATE_HIDDEN" in state or self.window not in dict(self.Windows())

    def CheckOnTop(self):
        """The viewer's frame is the topmost of the root's children that hold a shown, named
        window (the managers keep windows of their own, some of them above every client)."""
        holders = {int(self.TopLevel(window), 16) for window, name in self.Windows()
                   if not name.lower().startswith(self.session)}
        # XQueryTree, and so xwininfo, lists the root's children bottommost first.
        stack = [int(line.strip().split()[0], 16) for line in
                 self.X("xwininfo", "-root", "-children").splitlines()
                 if line.strip().startswith("0x")]
        shown = [window for window in stack if window in holders and self.OnScreen(window)]
        top = int(self.TopLevel(self.window), 16)
        if not shown or shown[-1] != top:
            e2e.Fail(f"the viewer's window {top:#x} is not above every other: {shown[-4:]}")

    def ShowOtherWindow(self):
        self.other = subprocess.Popen(["xmessage", "-name", "other", "other window"],
                                      env=self.Environment(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        other = e2e.WaitFor("the other window", lambda: self.FindWindow("other"), 20)
        self.X("xdotool", "windowactivate", "--sync", other, check=False)
        self.X("xdotool", "windowfocus", "--sync", other)

    def FocusBack(self):
        # The other window goes, so that nothing of it shows in the viewer's later screenshots.
        if self.other is not None:
            self.other.terminate()
            self.other.wait(10)
        self.X("xdotool", "windowactivate", "--sync", self.window, check=False)
        self.X("xdotool", "windowfocus", "--sync", self.window)
        e2e.WaitFor("the keyboard focus back on the viewer", self.ViewerHasFocus, 10)

    def Minimise(self):
        self.X("xdotool", "windowminimize", "--sync", self.window)
        e2e.WaitFor("the viewer's window to be minimised", self.Hidden, 10)
        if self.viewer.poll() is not None:
            e2e.Fail("the viewer ended while minimised")

    def Restore(self):
        self.X("xdotool", "windowactivate", "--sync", self.window, check=False)
        e2e.WaitFor("the viewer's window to show again", lambda: not self.Hidden(), 10)
        self.FocusBack()
        e2e.WaitFor("the viewer to draw again", self.SceneDrawn, 20)

    def CloseBox(self, caption):
        box = e2e.WaitFor(f'the "{caption}" box', lambda: self.FindWindow(caption), 60)
        time.sleep(0.3)
        e2e.Log(f'"{caption}" box shows; closing it without a button')
        self.X(self.options.close_request, box)
        e2e.WaitFor(f'the "{caption}" box to go', lambda: box not in dict(self.Windows()), 10)

    def UnmarkedBox(self, caption):
        """A shown box with the caption that no earlier step has answered."""
        return next((window for window, name in self.Windows()
                     if name == caption and not self.ShownAndMarked(window)), None)

    def AnswerFocusedBox(self, caption, answer):
        box = e2e.WaitFor(f'the "{caption}" box', lambda: self.UnmarkedBox(caption), 60)
        self.Mark(box)
        e2e.WaitFor(f'the keyboard focus on the "{caption}" box', lambda: self.X(
            "xdotool", "getwindowfocus", check=False).strip() == str(int(box, 16)), 10)
        e2e.Log(f'"{caption}" box shows with the keyboard focus')
        self.Hold(self.binary["box keys"][answer], 0.3)
        e2e.WaitFor(f'the "{caption}" box to go', lambda: not self.ShownAndMarked(box), 10)

    def BoxFocused(self, box):
        return self.X("xdotool", "getwindowfocus", check=False).strip() == str(int(box, 16))

    def AnswerBoxAfterOffer(self, caption, answer):
        box = e2e.WaitFor(f'the "{caption}" box', lambda: self.UnmarkedBox(caption), 60)
        self.Mark(box)
        hints = self.X("xprop", "-id", box, "WM_HINTS", "WM_PROTOCOLS", check=False)
        e2e.Log(f'"{caption}" box shows: {" ".join(hints.split())}')
        if "input focus: False" not in hints or "WM_TAKE_FOCUS" not in hints:
            e2e.Fail(f'the "{caption}" box does not wait for an offer of the focus: {hints}')
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            if self.BoxFocused(box):
                e2e.Fail(f'the "{caption}" box took the focus without an offer: Wine focuses '
                         "such boxes now, and the README must say so")
            time.sleep(0.1)
        e2e.Log(f'"{caption}" box still unfocused after 2 s; offering it the focus')
        self.X(self.options.close_request, box, "WM_TAKE_FOCUS")
        e2e.WaitFor(f'the keyboard focus on the "{caption}" box', lambda: self.BoxFocused(box),
                    10)
        self.Hold(self.binary["box keys"][answer], 0.3)
        e2e.WaitFor(f'the "{caption}" box to go', lambda: not self.ShownAndMarked(box), 10)

    def CheckBoxClass(self, caption):
        box = e2e.WaitFor(f'the "{caption}" box', lambda: self.UnmarkedBox(caption), 60)
        found = self.X("xprop", "-id", box, "WM_CLASS", check=False).strip()
        e2e.Log(f'"{caption}" box: {found}')
        if not found.endswith('"OpenGL"'):
            e2e.Fail(f'the "{caption}" box does not carry the class "OpenGL": {found}')

    def StartSecondViewer(self):
        log = open(os.path.join(self.options.logs, f"{self.name}.second-viewer.log"), "w")
        self.second = subprocess.Popen([self.options.viewer], cwd=self.workdir,
                                       env=self.Environment(), stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT)
        log.close()

    def EndSecondViewer(self):
        e2e.WaitFor("the second viewer's window",
                    lambda: self.FindWindow(e2e.VIEWER_TITLE, besides=self.window), 60)
        if self.viewer.poll() is not None:
            e2e.Fail(f"the first viewer ended with {self.viewer.returncode}")
        self.second.send_signal(signal.SIGTERM)
        code = self.second.wait(30)
        if code != 0:
            e2e.Fail(f"the second viewer ended with {code}, not 0")
        e2e.WaitFor("the second viewer's window to go",
                    lambda: self.FindWindow(e2e.VIEWER_TITLE, besides=self.window) is None, 20)

    def ProcessesLeft(self):
        """The processes that run the viewer's binary in this case's working directory (a box
        child keeps both)."""
        left = []
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == self.options.viewer \
                        and os.readlink(f"/proc/{entry}/cwd") == self.workdir:
                    left.append(int(entry))
            except OSError:
                pass
        return left

    def CheckNothingLeft(self):
        self.viewer.wait(10)
        e2e.WaitFor("the viewer's boxes to go", lambda: not any(
            name in BOX_CAPTIONS for _, name in self.Windows()), 10)
        e2e.WaitFor("the viewer's processes to end", lambda: not self.ProcessesLeft(), 10)

    def EarlyKey(self, key, delay):
        result = subprocess.run([self.options.early_key, e2e.VIEWER_TITLE, str(delay), key, "50"],
                                env=self.Environment(), capture_output=True, text=True,
                                timeout=90)
        if result.returncode != 0:
            e2e.Fail(f"no early {key}: {result.stdout.strip()} {result.stderr.strip()}")
        e2e.Log(result.stdout.strip())
        # The key went to this window; a rebuild's new window is another.
        self.window = result.stdout.split()[1]

    def CheckTurning(self, label):
        names = [f"{label}-{number}" for number in (1, 2, 3)]
        self.Shot(names[0])
        for name, pause in zip(names[1:], (0.4, 0.7)):
            time.sleep(pause)
            self.Shot(name)
        differences = [e2e.Difference(self.shots[names[0]], self.shots[name])
                       for name in names[1:]]
        e2e.Log(f"{names[0]} against {names[1]} and {names[2]}: mean differences "
                f"{differences[0]:.2f} and {differences[1]:.2f}")
        if max(differences) < 1.0:
            e2e.Fail(f"the scene does not turn: {names[0]} looks like {names[1]} and {names[2]}")

    def ShowsWithFocus(self):
        """The viewer's window shows, gets the keyboard focus from the manager and draws. e2e.py
        focuses a Wine window itself, as the manager that its servers lack would: here the
        manager must do it."""
        earlier = self.window
        self.window = e2e.WaitFor("the viewer's window",
                                  lambda: self.FindWindow(e2e.VIEWER_TITLE, besides=earlier), 60)
        e2e.Log(f"viewer window {self.window} shows")
        e2e.WaitFor("the keyboard focus on the viewer's window", self.ViewerHasFocus, 10)
        e2e.WaitFor("the viewer's first frames", self.SceneDrawn, 60)

    def Step(self, step):
        action, arguments = step[0], step[1:]
        if action == "viewer" and self.options.binary == "win32" and self.manager is not None:
            self.ShowsWithFocus()
        elif action == "frame-origin":
            self.CheckFrameOrigin()
        elif action == "on-top":
            self.CheckOnTop()
        elif action == "close-box":
            self.CloseBox(*arguments)
        elif action == "other-window":
            self.ShowOtherWindow()
        elif action == "focus-back":
            self.FocusBack()
        elif action == "keydown":
            self.X("xdotool", "keydown", arguments[0])
        elif action == "keyup":
            self.X("xdotool", "keyup", arguments[0])
        elif action == "minimise":
            self.Minimise()
        elif action == "restore":
            self.Restore()
        elif action == "focused-box":
            self.AnswerFocusedBox(*arguments)
        elif action == "box-awaits-offer":
            self.AnswerBoxAfterOffer(*arguments)
        elif action == "box-class":
            self.CheckBoxClass(*arguments)
        elif action == "second-viewer":
            self.StartSecondViewer()
        elif action == "second-viewer-ends":
            self.EndSecondViewer()
        elif action == "box-shows":
            e2e.WaitFor(f'the "{arguments[0]}" box', lambda: self.FindWindow(arguments[0]), 60)
            e2e.Log(f'"{arguments[0]}" box shows; left unanswered')
        elif action == "nothing-left":
            self.CheckNothingLeft()
        elif action == "early-key":
            self.EarlyKey(*arguments)
        elif action == "turning":
            self.CheckTurning(*arguments)
        else:
            super().Step(step)

    def StartManager(self):
        command = SESSIONS[self.session]
        if command is None:
            return
        log = open(os.path.join(self.options.logs, f"{self.name}.wm.log"), "w")
        self.manager = subprocess.Popen(command, env=self.Environment(), stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        log.close()
        # A manager that has taken over names itself on the root window.
        e2e.WaitFor(f"{self.session} to manage the screen", lambda: "window id" in self.X(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 30)
        e2e.Log(f"{self.session} manages {self.server.display}")

    def StartSession(self, screen):
        self.server = private_x.Start(screen=screen, log=os.path.join(
            self.options.logs, f"{self.name}.server.log"))
        e2e.Log(f"Xvfb runs on {self.server.display}")
        self.StartManager()

    def Execute(self):
        screen, images, steps, exit_code = self.Row()
        self.StartSession(screen)
        self.PrepareImages(images)
        self.StartViewer()
        for step in steps:
            if self.viewer.poll() is not None and \
                    step[0] not in ("gone", "nothing-left", "screen"):
                e2e.Fail(f"the viewer ended with {self.viewer.returncode} before {step}")
            self.Step(step)
        try:
            code = self.viewer.wait(30)
        except subprocess.TimeoutExpired:
            e2e.Fail("the viewer did not end")
        e2e.Log(f"viewer ended with {code}")
        if code != exit_code:
            e2e.Fail(f"the viewer ended with {code}, not {exit_code}")
        leftover = [name for _, name in self.Windows() if name in BOX_CAPTIONS]
        if leftover:
            e2e.Fail(f"windows of the viewer left on the screen after it ended: {leftover}")

    def Row(self):
        """The case's screen, images, steps and exit code."""
        return CASES[self.case][:4]

    def PrepareImages(self, images):
        self.workdir = tempfile.mkdtemp(prefix=f"e2e-{self.name}-")
        if images in ("all", "corrupt"):
            shutil.copytree(self.options.images, os.path.join(self.workdir, "img"))
        if images == "corrupt":
            e2e.SpoilImage(os.path.join(self.workdir, "img"))

    def Cleanup(self):
        for process in (self.other, self.second, self.manager):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, 15) if process is self.manager else process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        super().Cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--list", action="store_true", help="print the test names and stop")
    parser.add_argument("--binary", choices=e2e.BINARIES, default="linux",
                        help="which build the viewer is (default: linux)")
    parser.add_argument("--wine-runner", help="win32/run-exe, which starts a win32 viewer")
    parser.add_argument("--viewer")
    parser.add_argument("--close-request")
    parser.add_argument("--early-key")
    parser.add_argument("--shutdown-failures", help="the viewer whose teardown fails")
    parser.add_argument("--images")
    parser.add_argument("--out")
    parser.add_argument("test", nargs="?", help="SESSION.CASE")
    options = parser.parse_args()
    if options.list:
        print(";".join(name for session in SESSIONS
                       for name in Names(session, options.binary)), end="")
        return 0
    session, _, case = (options.test or "").partition(".")
    if session not in SESSIONS or not Runs(session, case, options.binary):
        parser.error(f"unknown test {options.test} for the {options.binary} binary")
    if SESSIONS[session] is not None and not shutil.which(session):
        print(f"{session} is not installed (scripts/install-deps test installs it): skipped")
        return e2e.SKIPPED
    if options.binary == "win32" and not os.path.exists(options.viewer):
        print(f"{options.viewer} was not built (MinGW-w64 or Wine could not be installed): "
              "skipped")
        return e2e.SKIPPED
    options.workdir, options.same_as = None, None
    e2e.PrepareOutput(options, ("viewer", "close_request", "early_key", "images", "out",
                                "wine_runner", "shutdown_failures"))
    return e2e.RunCase(DesktopRun(session, case, options), (private_x.StartFailed,))


if __name__ == "__main__":
    sys.exit(main())
