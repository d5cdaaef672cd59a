#!/usr/bin/python3
"""End-to-end cases of the real viewer: each case starts its own X server, runs the viewer in a
fresh working directory, answers its message boxes with key presses as a person would, checks the
window, the display mode and the picture, ends the viewer one way or another and checks its exit
code. Screenshots of every checked state are kept for a person to look at."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def PrepareOutput(options, paths):
    """Makes the given path options absolute (those that are set) and the screenshot and log
    folders under --out, for every harness script."""
    for path in paths:
        if getattr(options, path) is not None:
            setattr(options, path, os.path.abspath(getattr(options, path)))
    options.screens = os.path.join(options.out, "e2e-screens")
    options.logs = os.path.join(options.out, "e2e-logs")
    os.makedirs(options.screens, exist_ok=True)
    os.makedirs(options.logs, exist_ok=True)


def RunCase(run, failures=()):
    """Executes one run: 0 when it passes, 1 with its report when it fails, with the harness's
    own failures and those given; the run is cleaned up either way."""
    try:
        run.Execute()
        Log("passed")
        return 0
    except (CaseFailed, subprocess.SubprocessError, OSError) + tuple(failures) as failure:
        Log(f"FAILED: {failure}")
        run.Report()
        return 1
    finally:
        run.Cleanup()
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import private_x  # noqa: E402  (found beside the other test helpers)
VIEWER_TITLE = "Korvintasel 1.4"
SKIPPED = 77

# The X servers a case can ask for: Xvfb screens, and an Xorg server on the dummy video driver
# whose display mode really switches between 1280x1024 (its default) and 1024x768.
SERVERS = {
    "xvfb-1024x768x16": ("xvfb", "1024x768x16"),
    "xvfb-1280x1024x24": ("xvfb", "1280x1024x24"),
    "xorg-dummy": ("xorg", None),
}

# The two builds of the viewer that the table runs against: the Linux binary, started directly,
# and the Windows one, started under Wine through win32/run-exe. Each has its own way of answering
# a box, and its own display numbers so that both sets of cases can run side by side. The Windows
# program has no POSIX signals, so the cases that send one are the Linux binary's alone.
BINARIES = {
    "linux": {"box keys": {"yes": "Return", "no": "Escape", "ok": "Return"},
              "displays": range(51, 60), "signals": True},
    "win32": {"box keys": {"yes": "y", "no": "n", "ok": "Return"},
              "displays": range(61, 70), "signals": False},
}

# The viewer's six image names, from the one list the tests share.
with open(os.path.join(HERE, "..", "support", "image_files.txt")) as image_list:
    IMAGE_FILES = [line.strip() for line in image_list if line.strip() and line[0] != "#"]

# The image that the "corrupt" working directory spoils: its info header claims the 124-byte
# version, which the reader refuses.
CORRUPT_IMAGE = "img6.bmp"

# The property that marks a box the harness has found and is answering.
BOX_MARK = "_E2E_ANSWERED_BOX"

DARK_BLUE = (51, 51, 128)
# The part of the picture that a comparison of two moments leaves out: the axle and the rotors,
# which spin by half a degree every frame, around the centre of the window (left, top, right,
# bottom).
SPIN_MASK = (402, 274, 622, 494)

# One table of cases. Each case: the X server, the images in the working directory ("all", "none"
# or "corrupt"), the steps in order, and the exit code the viewer must end with (a negative code is
# death by that signal).
#
# Steps:
#   ("box", caption, answer)   a message box with that caption shows; it is answered "yes", "no"
#                              or "ok" with the key that the binary's boxes take for that answer
#   ("viewer",)                the viewer's window shows, has the keyboard focus and draws
#   ("geometry", kind)         its window is "fullscreen" (covers the screen) or "windowed"
#                              (a 1024x768 client area that does not cover the screen)
#   ("screen", "WxH")          the X server's xrandr reports that screen size
#   ("key", key)               a key pressed and released in the focused window
#   ("hold", key, seconds)     a key held down for that long
#   ("wait", seconds)          frames go by; a person sees the picture before pressing keys
#   ("shot", label)            a screenshot of the viewer's window, kept under that label
#   ("scene", label)           that screenshot shows the scene: dark-blue sky, ground below
#   ("banner", label)          that screenshot shows the white banner line at the lower left
#   ("same", label, label)     the two screenshots agree outside the spinning parts
#   ("differs", label, label)  the two screenshots differ outside the spinning parts
#   ("close",)                 a close request (WM_DELETE_WINDOW) to the viewer's window
#   ("signal", number)         a signal to the viewer's process
#   ("gone",)                  the viewer's window is no longer shown
CASES = {
    "fullscreen-yes": ("xvfb-1024x768x16", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("geometry", "fullscreen"), ("wait", 1.0), ("shot", "fullscreen"),
        ("scene", "fullscreen"), ("banner", "fullscreen"),
        ("key", "Escape"),
    ], 0),
    "fallback-yes": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("screen", "1280x1024"), ("wait", 1.0),
        ("shot", "windowed"),
        ("key", "Escape"),
    ], 0),
    "fallback-no": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], 0),
    "windowed-escape": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0), ("shot", "windowed"),
        ("scene", "windowed"), ("banner", "windowed"),
        ("key", "Escape"), ("gone",),
    ], 0),
    "windowed-close-request": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("close",),
    ], 0),
    "windowed-sigterm": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("signal", signal.SIGTERM),
    ], 0),
    "windowed-sigint": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 0.5),
        ("signal", signal.SIGINT),
    ], 0),
    "f1-fallback": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0),
        ("key", "F1"),
        ("box", "Vabu GL", "yes"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0),
        ("key", "F1"),
        ("box", "Vabu GL", "no"),
        ("box", "ERROR", "ok"),
    ], 0),
    "images-missing": ("xvfb-1280x1024x24", "none", [
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"),
    ], 0),
    "image-corrupt": ("xvfb-1280x1024x24", "corrupt", [
        ("box", "Start FullScreen?", "no"),
        ("box", "Error", "ok"),
        ("viewer",), ("geometry", "windowed"), ("wait", 1.0), ("shot", "corrupt"),
        ("scene", "corrupt"),
        ("key", "Escape"),
    ], 0),
    "scene-controls": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("viewer",), ("wait", 1.0), ("shot", "first-view"), ("scene", "first-view"),
        # A held arrow turns 0.6 degrees a frame at hundreds of frames a second: a short hold
        # keeps the turn well short of a whole one, which would look like no turn at all.
        ("hold", "Right", 0.25), ("shot", "turned"), ("differs", "first-view", "turned"),
        ("key", "o"), ("wait", 0.5), ("shot", "reset"), ("same", "first-view", "reset"),
        ("key", "l"), ("wait", 0.5), ("shot", "lighting"), ("differs", "reset", "lighting"),
        ("key", "l"), ("wait", 0.5), ("shot", "unlit"), ("same", "reset", "unlit"),
        ("key", "b"), ("wait", 0.5), ("shot", "blending"), ("differs", "reset", "blending"),
        ("key", "b"), ("wait", 0.5),
        ("key", "g"), ("wait", 0.5), ("shot", "fog"), ("differs", "reset", "fog"),
        ("key", "g"), ("wait", 0.5), ("shot", "linear-fog"), ("differs", "fog", "linear-fog"),
        ("key", "f"), ("wait", 0.5), ("shot", "fog-off"), ("same", "reset", "fog-off"),
        ("key", "Escape"),
    ], 0),
    "mode-switch-escape": ("xorg-dummy", "all", [
        ("screen", "1280x1024"),
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("shot", "fullscreen"),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], 0),
    "mode-switch-close-request": ("xorg-dummy", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("close",), ("gone",), ("screen", "1280x1024"),
    ], 0),
    "mode-switch-sigterm": ("xorg-dummy", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("signal", signal.SIGTERM), ("gone",), ("screen", "1280x1024"),
    ], 0),
    "mode-switch-f1": ("xorg-dummy", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("key", "F1"),
        ("viewer",), ("screen", "1280x1024"), ("geometry", "windowed"), ("wait", 1.0),
        ("shot", "windowed"), ("banner", "windowed"),
        ("key", "F1"),
        ("viewer",), ("screen", "1024x768"), ("geometry", "fullscreen"), ("wait", 1.0),
        ("key", "Escape"), ("gone",), ("screen", "1280x1024"),
    ], 0),
    # Killed outright, the viewer cannot restore the display itself; its guardian process does.
    "mode-switch-sigkill": ("xorg-dummy", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("viewer",), ("screen", "1024x768"), ("wait", 0.5),
        ("signal", signal.SIGKILL), ("screen", "1280x1024"),
    ], -signal.SIGKILL),
    # An OpenGL driver that cannot serve the display: the server refuses the GLX context that SDL
    # tries while it makes the first window, and the open fails with its box instead of Xlib
    # ending the process.
    "gl-driver-missing": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], 0),
    "gl-indirect-refused": ("xvfb-1280x1024x24", "all", [
        ("box", "Start FullScreen?", "no"),
        ("box", "ERROR", "ok"), ("gone",),
    ], 0),
    "gl-version-impossible": ("xvfb-1024x768x16", "all", [
        ("box", "Start FullScreen?", "yes"),
        ("box", "ERROR", "ok"), ("gone",),
    ], 0),
}

# The environment a case's viewer runs in besides DISPLAY. These settings break the OpenGL of the
# Linux backend (Wine's own OpenGL breaks in ways of its own), so their cases are the Linux
# binary's alone.
VIEWER_ENVIRONMENT = {
    "gl-driver-missing": {"LIBGL_DRIVERS_PATH": "/nonexistent"},
    "gl-indirect-refused": {"LIBGL_ALWAYS_INDIRECT": "1"},
    "gl-version-impossible": {"MESA_GL_VERSION_OVERRIDE": "0.1"},
}


class CaseFailed(Exception):
    pass


def SpoilImage(folder):
    """Gives the corrupt case's image in folder a header size the reader refuses."""
    with open(os.path.join(folder, CORRUPT_IMAGE), "r+b") as spoiled:
        spoiled.seek(14)
        spoiled.write((124).to_bytes(4, "little"))


def Fail(text):
    raise CaseFailed(text)


def Log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def WaitFor(what, probe, seconds):
    """Calls probe until it returns something true, and returns that; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            Fail(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.1)


class XServer:
    """A private X server (tests/support/private_x.py) on one of the given display numbers."""

    def __init__(self, kind, screen, logs, name, numbers):
        self.kind, self.screen, self.logs, self.name = kind, screen, logs, name
        self.numbers = numbers
        self.server = None
        self.display = None

    def Start(self, seconds=60):
        try:
            self.server = private_x.Start(
                xorg=self.kind == "xorg", screen=self.screen, displays=self.numbers,
                log=os.path.join(self.logs, f"{self.name}.server.log"),
                xorg_log=os.path.join(self.logs, f"{self.name}.xorg.log"), seconds=seconds)
        except private_x.StartFailed as failure:
            Fail(str(failure))
        self.display = self.server.display
        Log(f"{self.kind} server runs on {self.display}")

    def Stop(self):
        if self.server is not None:
            self.server.Stop()
            self.server = None


class Run:
    """One case: its server, the viewer process and what has been seen so far."""

    def __init__(self, name, options):
        self.name, self.options = name, options
        self.binary = BINARIES[options.binary]
        self.server = None
        self.viewer = None
        self.window = None
        self.shots = {}
        self.workdir = None

    def X(self, *command, check=True):
        result = subprocess.run(command, env=self.Environment(), capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            Fail(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def Environment(self):
        environment = dict(os.environ)
        environment["DISPLAY"] = self.server.display
        return environment

    def WindowListing(self):
        """xwininfo's lines of the windows to look among: the root window's children."""
        return self.X("xwininfo", "-root", "-children")

    def Windows(self):
        """The windows of the listing that are shown and carry a name: (id, name) pairs."""
        windows = []
        for line in self.WindowListing().splitlines():
            window, _, rest = line.strip().partition(" ")
            if not window.startswith("0x") or not rest.startswith('"'):
                continue
            name = rest.split('"')[1]
            if "IsViewable" in self.X("xwininfo", "-id", window, check=False):
                windows.append((window, name))
        return windows

    def FindWindow(self, name, besides=None):
        return next((window for window, shown in self.Windows()
                     if shown == name and window != besides), None)

    def ViewerHasFocus(self):
        focused = self.X("xdotool", "getwindowfocus", check=False).strip()
        return focused.isdigit() and int(focused) == int(self.window, 16)

    def Geometry(self, window):
        info = {}
        for line in self.X("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def ScreenSize(self):
        for line in self.X("xrandr", "--current").splitlines():
            if "current" in line:
                size = line.split("current", 1)[1].split(",")[0].split("x")
                return f"{int(size[0])}x{int(size[1])}"
        Fail("xrandr reports no current screen size")

    def PrepareImages(self):
        self.workdir = tempfile.mkdtemp(prefix=f"e2e-{self.name}-")
        images = CASES[self.name][1]
        if images == "none":
            return
        target = os.path.join(self.workdir, "img")
        os.mkdir(target)
        for image in IMAGE_FILES:
            shutil.copy(os.path.join(self.options.images, image), target)
        if images == "corrupt":
            SpoilImage(target)

    def StartViewer(self):
        log = open(os.path.join(self.options.logs, f"{self.name}.viewer.log"), "w")
        workdir = self.options.workdir or self.workdir
        command = [self.options.viewer]
        if self.options.binary == "win32":
            command = [self.options.wine_runner, self.server.display, workdir,
                       self.options.viewer]
        self.viewer = subprocess.Popen(command, cwd=workdir,
                                       env=dict(self.Environment(),
                                                **VIEWER_ENVIRONMENT.get(self.name, {})),
                                       stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT)
        log.close()

    def Press(self, key, window=None):
        """Presses a key for as long as a person does. The viewer looks at its keys once per frame
        and only once no message is pending, so a press and release that both arrive within one
        frame go unseen, as they would on any platform."""
        if window is not None:
            self.X("xdotool", "windowfocus", "--sync", window)
        self.Hold(key, 0.3)

    def Hold(self, key, seconds):
        self.X("xdotool", "keydown", key)
        time.sleep(seconds)
        self.X("xdotool", "keyup", key)

    def Mark(self, window):
        """Sets a property of the harness's own on the window. X hands the ID of a destroyed window
        to the next window its client slot makes, often the next box at once, but a property stays
        with the window it was set on."""
        self.X("xprop", "-id", window, "-f", BOX_MARK, "8s", "-set", BOX_MARK, "answered")

    def ShownAndMarked(self, window):
        if window not in dict(self.Windows()):
            return False
        return "=" in self.X("xprop", "-id", window, BOX_MARK, check=False)

    def AnswerBox(self, caption, answer):
        key = self.binary["box keys"][answer]
        box = WaitFor(f'the "{caption}" box', lambda: self.FindWindow(caption), 60)
        self.Mark(box)
        Log(f'"{caption}" box shows; answering with {key}')
        # A box that has not yet selected its input when the key arrives misses it; a person
        # would press again. It has gone once no shown window carries the mark set on it.
        for _ in range(5):
            self.Press(key, box)
            try:
                WaitFor(f'the "{caption}" box to go', lambda: not self.ShownAndMarked(box), 3)
                return
            except CaseFailed:
                if self.viewer.poll() is not None:
                    raise
        Fail(f'the "{caption}" box did not take the {key} key')

    def Grab(self):
        """The viewer's window as it shows now: a binary PPM."""
        result = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"],
                                env=self.Environment(), capture_output=True, timeout=30)
        if result.returncode != 0:
            Fail(f"no screenshot of window {self.window}: {result.stderr.decode().strip()}")
        return result.stdout

    def SceneDrawn(self):
        """The first frame of every rendering context is cleared to black, the later ones to
        the dark-blue sky: once the sky shows, the viewer is in its frame loop."""
        return Near(Pixel(ReadPpm(self.Grab()), 40, 40), DARK_BLUE, 12)

    def Shot(self, label):
        number = len(self.shots) + 1
        path = os.path.join(self.options.screens, f"{self.name}-{number:02}-{label}.png")
        ppm = self.Grab()
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=True, timeout=30)
        self.shots[label] = ReadPpm(ppm)
        Log(f"screenshot {path}")
        if self.options.same_as:
            earlier = subprocess.run(
                ["convert", os.path.join(self.options.same_as, os.path.basename(path)), "ppm:-"],
                capture_output=True, check=True, timeout=30).stdout
            Compare(ReadPpm(earlier), self.shots[label], "same", (f"earlier {label}", label))

    def Step(self, step):
        action, arguments = step[0], step[1:]
        if action == "box":
            self.AnswerBox(*arguments)
        elif action == "viewer":
            # After an F1 rebuild the old window may still show for a moment: wait for the new.
            earlier = self.window
            self.window = WaitFor("the viewer's window",
                                  lambda: self.FindWindow(VIEWER_TITLE, besides=earlier), 60)
            Log(f"viewer window {self.window} shows")
            if self.options.binary == "win32":
                # Wine leaves the keyboard focus of a framed window to the window manager, and
                # these servers run none: give it the focus as a window manager would on mapping.
                self.X("xdotool", "windowfocus", "--sync", self.window)
            # The window opens with the keyboard focus; keys pressed before it lands go elsewhere.
            WaitFor("the keyboard focus on the viewer's window", self.ViewerHasFocus, 10)
            WaitFor("the viewer's first frames", self.SceneDrawn, 60)
        elif action == "geometry":
            self.CheckGeometry(arguments[0])
        elif action == "screen":
            size = WaitFor(f"a screen of {arguments[0]}",
                           lambda: self.ScreenSize() == arguments[0] and arguments[0], 30)
            Log(f"screen is {size}")
        elif action == "key":
            self.Press(arguments[0])
        elif action == "hold":
            self.Hold(*arguments)
        elif action == "wait":
            time.sleep(arguments[0])
        elif action == "shot":
            self.Shot(arguments[0])
        elif action == "scene":
            CheckScene(self.shots[arguments[0]], arguments[0])
        elif action == "banner":
            CheckBanner(self.shots[arguments[0]], arguments[0])
        elif action in ("same", "differs"):
            Compare(self.shots[arguments[0]], self.shots[arguments[1]], action, arguments)
        elif action == "close":
            self.X(self.options.close_request, self.window)
        elif action == "signal":
            self.viewer.send_signal(arguments[0])
        elif action == "gone":
            WaitFor("the viewer's window to go", lambda: self.FindWindow(VIEWER_TITLE) is None, 20)
        else:
            Fail(f"unknown step {step}")

    def CheckGeometry(self, kind):
        screen = tuple(int(side) for side in self.ScreenSize().split("x"))
        x, y, width, height = self.Geometry(self.window)
        Log(f"window {width}x{height}+{x}+{y} on a {screen[0]}x{screen[1]} screen")
        covers = (x, y, width, height) == (0, 0) + screen
        if kind == "fullscreen" and not covers:
            Fail(f"the fullscreen window is {width}x{height}+{x}+{y}, the screen "
                 f"{screen[0]}x{screen[1]}")
        if kind == "windowed" and ((width, height) != (1024, 768) or covers):
            Fail(f"the windowed window is {width}x{height}+{x}+{y} on a "
                 f"{screen[0]}x{screen[1]} screen, not a 1024x768 client area")

    def Execute(self):
        server_kind, images, steps, exit_code = CASES[self.name]
        kind, screen = SERVERS[server_kind]
        self.server = XServer(kind, screen, self.options.logs, self.name,
                              self.binary["displays"])
        self.server.Start()
        self.PrepareImages()
        self.StartViewer()
        for step in steps:
            if self.viewer.poll() is not None and step[0] not in ("gone", "screen"):
                Fail(f"the viewer ended with {self.viewer.returncode} before {step}")
            self.Step(step)
        try:
            code = self.viewer.wait(30)
        except subprocess.TimeoutExpired:
            Fail("the viewer did not end")
        Log(f"viewer ended with {code}")
        if code != exit_code:
            Fail(f"the viewer ended with {code}, not {exit_code}")
        leftover = [name for _, name in self.Windows()]
        if leftover:
            Fail(f"windows left on the screen after the viewer ended: {leftover}")

    def Report(self):
        if self.server is not None and self.server.display is not None:
            try:
                Log(f"windows shown: {self.Windows()}")
                path = os.path.join(self.options.screens, f"{self.name}-failure.png")
                self.X("import", "-window", "root", path)
                Log(f"screen at the failure: {path}")
            except Exception as error:  # the server may be the thing that failed
                Log(f"no picture of the failure: {error}")
        # The Linux viewer's own stacks; under Wine they would be the emulator's.
        if self.options.binary == "linux" and self.viewer is not None and \
                self.viewer.poll() is None:
            for process in [self.viewer.pid] + Descendants(self.viewer.pid):
                Log(f"stacks of the live process {process}:\n{Stacks(process)}")
        log = os.path.join(self.options.logs, f"{self.name}.viewer.log")
        if os.path.exists(log):
            with open(log, errors="replace") as output:
                text = output.read()
            Log("viewer output:\n" + text[-6000:])

    def Cleanup(self):
        if self.viewer is not None and self.viewer.poll() is None:
            # run-exe ends the Wine processes behind it on SIGTERM, not on SIGKILL.
            if self.options.binary == "win32":
                self.viewer.terminate()
                try:
                    self.viewer.wait(30)
                except subprocess.TimeoutExpired:
                    pass
            self.viewer.kill()
            self.viewer.wait()
        if self.server is not None:
            self.server.Stop()
        if self.workdir is not None:
            shutil.rmtree(self.workdir, ignore_errors=True)


def Descendants(pid):
    """The processes started by pid and by them, from /proc."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                for child in children.read().split():
                    found += [int(child)] + Descendants(int(child))
    except OSError:
        pass
    return found


def Stacks(pid):
    """Every thread's stack of a live process, for a viewer that hangs."""
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"no stacks: {error}"
    frames = [line for line in result.stdout.splitlines() if line.startswith(("#", "Thread"))]
    return "\n".join(frames)


def ReadPpm(data):
    """Splits a binary PPM (P6, 8 bits) into (width, height, pixel bytes)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        Fail("the screenshot is not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


def Pixel(shot, x, y):
    width, _, pixels = shot
    offset = (y * width + x) * 3
    return tuple(pixels[offset:offset + 3])


def Near(colour, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def CheckScene(shot, label):
    """Sky in the upper corners is the dark-blue background; the ground fills the lower edge."""
    width, height, _ = shot
    for x, y in ((40, 40), (width - 40, 40)):
        colour = Pixel(shot, x, y)
        if not Near(colour, DARK_BLUE, 12):
            Fail(f"{label}: the sky at ({x}, {y}) is {colour}, not dark blue {DARK_BLUE}")
    for x, y in ((60, height - 60), (width // 2, height - 60), (width - 60, height - 60)):
        colour = Pixel(shot, x, y)
        if Near(colour, DARK_BLUE, 12) or max(colour) < 16:
            Fail(f"{label}: no ground at ({x}, {y}): {colour}")


def CheckBanner(shot, label):
    """The banner's glyphs are white on the scene in the lower-left part of the window: some of
    the strip along the bottom edge is white, but not a large part of it."""
    width, height, _ = shot
    strip = [(x, y) for y in range(height - 48, height) for x in range(width // 2)]
    white = sum(1 for x, y in strip if min(Pixel(shot, x, y)) >= 200)
    if not 20 <= white <= len(strip) // 10:
        Fail(f"{label}: {white} white pixels in the banner's strip, not a line of text")


def Masked(x, y):
    left, top, right, bottom = SPIN_MASK
    return left <= x < right and top <= y < bottom


def Difference(first, second):
    """Mean absolute difference per colour channel, 0 to 255, outside the masked parts; every
    second pixel of every second row is enough."""
    width, height, a = first
    if (width, height) != second[:2]:
        return 255.0
    b = second[2]
    total = count = 0
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            if Masked(x, y):
                continue
            offset = (y * width + x) * 3
            total += abs(a[offset] - b[offset]) + abs(a[offset + 1] - b[offset + 1]) + \
                abs(a[offset + 2] - b[offset + 2])
            count += 3
    return total / count


def Compare(first, second, expectation, labels):
    difference = Difference(first, second)
    Log(f"{labels[0]} against {labels[1]}: mean difference {difference:.2f}")
    if expectation == "same" and difference > 0.5:
        Fail(f"{labels[1]} should look like {labels[0]}, but differs by {difference:.2f}")
    if expectation == "differs" and difference < 1.0:
        Fail(f"{labels[1]} should differ from {labels[0]}, but only by {difference:.2f}")


def Applies(case, binary):
    """Whether a case runs against that binary: signal cases need a binary that has signals, and
    the broken-OpenGL cases are the Linux binary's."""
    if binary != "linux" and case in VIEWER_ENVIRONMENT:
        return False
    return BINARIES[binary]["signals"] or all(step[0] != "signal" for step in CASES[case][2])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("--binary", choices=BINARIES, default="linux",
                        help="which build the viewer is (default: linux)")
    parser.add_argument("--viewer", help="the viewer binary")
    parser.add_argument("--wine-runner", help="win32/run-exe, which starts a win32 viewer")
    parser.add_argument("--close-request", help="the helper that sends WM_DELETE_WINDOW")
    parser.add_argument("--images", help="the repository's img folder")
    parser.add_argument("--out", help="folder for screenshots and logs")
    # For a viewer that must find its images by itself (an installed package): where it starts,
    # and the screenshots of a reference run that every screenshot of this run must agree with.
    parser.add_argument("--workdir", type=os.path.abspath,
                        help="start the viewer in this folder as it stands, not in a fresh one "
                        "holding the case's images")
    parser.add_argument("--same-as", type=os.path.abspath,
                        help="a folder of an earlier run's screenshots: each screenshot must "
                        "agree with the one of the same name there")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    if options.list:
        print(";".join(case for case in CASES if Applies(case, options.binary)), end="")
        return 0
    if options.case not in CASES or not Applies(options.case, options.binary):
        parser.error(f"unknown case {options.case} for the {options.binary} binary")
    if options.binary == "win32" and not os.path.exists(options.viewer):
        print(f"{options.viewer} was not built (MinGW-w64 or Wine could not be installed): "
              "skipped")
        return SKIPPED
    if SERVERS[CASES[options.case][0]][0] == "xorg" and os.geteuid() != 0:
        print("Xorg with the dummy driver takes its configuration only from root: skipped")
        return SKIPPED
    PrepareOutput(options, ("viewer", "close_request", "images", "out"))
    return RunCase(Run(options.case, options))


if __name__ == "__main__":
    sys.exit(main())
