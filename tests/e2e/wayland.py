#!/usr/bin/python3
"""End-to-end cases of the real viewer on a Wayland desktop: weston on its headless backend, with
Xwayland, and the viewer started as in a Wayland session (WAYLAND_DISPLAY and XDG_RUNTIME_DIR set,
DISPLAY naming Xwayland), so that it runs through Xwayland on SDL's X11 driver.

Headless weston has no keyboard and no pointer. Its window manager keeps Xwayland's input focus
on no window (it puts the focus back whenever a client moves it), so a key sent through XTEST
reaches no window, and Xwayland 22 dies of a pointer event sent through XTEST. What is checked is
what needs no input: the question box shows; closed without a button (a close request, which is
no input) it gives no answer, and the viewer opens fullscreen, covering the output, and draws the
scene; SIGTERM or a close request ends it with 0 and leaves the output's size as it was. A SIGTERM
sent while the question is up ends the viewer once the box has gone: the viewer waits inside the
box, as the Windows program waits inside MessageBox. Keys, the windowed mode and F1 are not
checked here (desktops.py checks them on X servers). Weston 10's window manager now and then
drops a request for fullscreen that reaches it after the map but before the window's surface, so
the viewer marks its window fullscreen before mapping it, which the cases check in weston's log.
Without weston or Xwayland, or where they cannot run, the cases skip (exit 77) and say why."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

import desktops  # noqa: E402
import e2e  # noqa: E402

QUESTION = "Start FullScreen?"
WAYLAND_SOCKET = "korvintasel-e2e"

# One table of cases: the output's size, extra settings of the viewer's environment, the steps
# (e2e.py's and desktops.py's, and those below) and the exit code.
#   ("drawn",)             the viewer's window shows and draws; nothing has the keyboard focus here
#   ("stated-at-map",)     by weston's log, the window was marked fullscreen (_NET_WM_STATE) when
#                          weston's window manager was asked to map it: weston drops a request
#                          for fullscreen that comes after the map but before the window's
#                          Wayland surface, which on a busy machine it often does
CASES = {
    "question-closed": {"output": "1024x768", "environment": {}, "steps": [
        ("close-box", QUESTION),
        ("drawn",), ("stated-at-map",), ("geometry", "fullscreen"), ("wait", 0.5),
        ("shot", "fullscreen"), ("scene", "fullscreen"), ("banner", "fullscreen"),
        ("signal", signal.SIGTERM), ("gone",), ("screen", "1024x768"),
    ], "exit": 0},
    # A Wayland desktop of today's common size, where 1024x768 is one of the modes Xwayland makes
    # up; weston gives a fullscreen window the whole output.
    "large-output": {"output": "1920x1080", "environment": {}, "steps": [
        ("close-box", QUESTION),
        ("drawn",), ("stated-at-map",), ("geometry", "fullscreen"), ("wait", 0.5),
        ("shot", "fullscreen"), ("scene", "fullscreen"),
        ("close",), ("gone",), ("screen", "1920x1080"),
    ], "exit": 0},
    # A user who asks SDL for its Wayland driver still gets the X11 one.
    "wayland-driver-asked": {"output": "1024x768", "environment": {"SDL_VIDEODRIVER": "wayland"},
                             "steps": [
        ("close-box", QUESTION),
        ("drawn",), ("stated-at-map",), ("geometry", "fullscreen"),
        ("signal", signal.SIGTERM), ("gone",),
    ], "exit": 0},
    "sigterm-during-question": {"output": "1024x768", "environment": {}, "steps": [
        ("box-shows", QUESTION), ("signal", signal.SIGTERM), ("wait", 1.0),
        ("close-box", QUESTION), ("nothing-left",),
    ], "exit": 0},
}


class Weston:
    """A headless weston with Xwayland on a runtime directory of its own; display is the X display
    its Xwayland listens on, which weston picks and names in its log."""

    def __init__(self, output, log):
        self.runtime = tempfile.mkdtemp(prefix="e2e-wayland-")
        # Weston adds to a log that is there already; the display is read from this run's. The
        # log traces what weston's X window manager does with the viewer's windows, which the
        # cases read.
        self.log = log
        if os.path.exists(log):
            os.remove(log)
        width, height = output.split("x")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland",
             "--no-config", f"--socket={WAYLAND_SOCKET}", f"--width={width}",
             f"--height={height}", "--logger-scopes=log,xwm-wm-x11", f"--log={log}"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, start_new_session=True)
        self.display = None

    def LogText(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def WaitForDisplay(self, seconds):
        """Xwayland's display once weston listens on it, or None when weston ended or did not get
        so far within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            found = re.search(r"xserver listening on display (:\d+)", self.LogText())
            if found:
                self.display = found.group(1)
                return self.display
            time.sleep(0.1)
        return None

    def Stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class CannotRun(Exception):
    """Weston or its Xwayland cannot run on this machine: the case is skipped."""


class WaylandRun(desktops.DesktopRun):
    """One case: desktops.py's steps, in a Wayland session."""

    def __init__(self, case, options):
        super().__init__("wayland", case, options)

    def Environment(self):
        environment = super().Environment()
        environment["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
        environment["XDG_RUNTIME_DIR"] = self.server.runtime
        environment["XDG_SESSION_TYPE"] = "wayland"
        environment.update(CASES[self.case]["environment"])
        return environment

    def Row(self):
        row = CASES[self.case]
        return row["output"], "all", row["steps"], row["exit"]

    def StartSession(self, output):
        self.server = Weston(output, os.path.join(self.options.logs, f"{self.name}.weston.log"))
        if not self.server.WaitForDisplay(30):
            raise CannotRun("weston did not start with Xwayland:\n" +
                            self.server.LogText()[-2000:])
        # Weston starts Xwayland when the first X client connects.
        deadline = time.monotonic() + 30
        while subprocess.run(["xdpyinfo"], env=self.Environment(), capture_output=True,
                             timeout=30).returncode != 0:
            if time.monotonic() > deadline or self.server.process.poll() is not None:
                raise CannotRun(f"Xwayland did not answer on {self.server.display}:\n" +
                                self.server.LogText()[-2000:])
            time.sleep(0.2)
        e2e.Log(f"weston runs headless at {output}, Xwayland on {self.server.display}")

    def Report(self):
        # The root window of Xwayland cannot be read, so the window's state is what is shown.
        if self.window is not None and self.server.display is not None:
            e2e.Log("the viewer's window: " + self.X(
                "xprop", "-id", self.window, "_NET_WM_STATE", "WM_STATE", check=False).strip())
        super().Report()

    def StatedFullscreenAtMap(self):
        """Whether, by the trace of weston's window manager, the window's _NET_WM_STATE held
        fullscreen when its map request came. A change weston saw before the map says so; one
        made before weston watched the window is read by weston at the map, untraced, and shows
        as the first decoration it draws after the map, unless a request to change the state
        came in between."""
        window = int(self.window, 16)
        stated, mapped = False, False
        for line in self.server.LogText().splitlines():
            if not mapped:
                if f"XCB_PROPERTY_NOTIFY: window {window}, _NET_WM_STATE:" in line:
                    stated = "_NET_WM_STATE_FULLSCREEN" in line
                mapped = f"XCB_MAP_REQUEST (window {window}," in line
            elif f"XCB_CLIENT_MESSAGE (_NET_WM_STATE " in line and line.endswith(f"win {window})"):
                return stated
            elif f"XWM: draw decoration, win {window}," in line:
                return stated or line.endswith(", fullscreen")
        return mapped and stated

    def CoversScreen(self):
        screen = tuple(int(side) for side in self.ScreenSize().split("x"))
        return self.Geometry(self.window) == (0, 0) + screen

    def Step(self, step):
        if step[0] == "drawn":
            self.window = e2e.WaitFor("the viewer's window",
                                      lambda: self.FindWindow(e2e.VIEWER_TITLE), 60)
            e2e.Log(f"viewer window {self.window} shows")
            e2e.WaitFor("the viewer's first frames", self.SceneDrawn, 60)
        elif step[0] == "stated-at-map":
            if not self.StatedFullscreenAtMap():
                e2e.Fail("the window was not marked fullscreen when weston was asked to map it "
                         f"(see {self.server.log})")
            e2e.Log("the window was marked fullscreen before weston mapped it")
        elif step == ("geometry", "fullscreen"):
            # The window gets a moment to cover the output: weston makes it fullscreen after it
            # has mapped it where its shell places windows.
            deadline = time.monotonic() + 10
            while not self.CoversScreen() and time.monotonic() < deadline:
                time.sleep(0.1)
            super().Step(step)
        else:
            super().Step(step)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("--viewer")
    parser.add_argument("--close-request")
    parser.add_argument("--images")
    parser.add_argument("--out")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    if options.list:
        print(";".join(CASES), end="")
        return 0
    if options.case not in CASES:
        parser.error(f"unknown case {options.case}")
    for program, package in (("weston", "weston"), ("Xwayland", "xwayland")):
        if not shutil.which(program):
            print(f"{program} is not installed (scripts/install-deps test installs {package}): "
                  "skipped")
            return e2e.SKIPPED
    options.binary, options.workdir, options.same_as = "linux", None, None
    options.wine_runner, options.early_key = None, None
    e2e.PrepareOutput(options, ("viewer", "close_request", "images", "out"))
    run = WaylandRun(options.case, options)
    try:
        run.Execute()
        e2e.Log("passed")
        return 0
    except CannotRun as reason:
        print(f"weston's Xwayland cannot run here, skipped: {reason}")
        return e2e.SKIPPED
    except (e2e.CaseFailed, subprocess.SubprocessError, OSError) as failure:
        e2e.Log(f"FAILED: {failure}")
        run.Report()
        return 1
    finally:
        run.Cleanup()


if __name__ == "__main__":
    sys.exit(main())
