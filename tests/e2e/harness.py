"""The end-to-end harness of the real viewer. A case is one row of a table: the X server it runs on,
the images in its working directory, its steps in order, the exit status the viewer must end
with, the sessions it runs in, the binaries it runs against and the viewer's environment. Each
case starts its own server (and the session's window manager on it), runs the viewer in a fresh
working directory, plays the steps, then checks the viewer's exit status and that nothing of it
is left on the screen. Screenshots of every checked state are kept for a person to look at.

A case file (e2e.py, desktops.py, ...) holds a table of Case rows and any steps of its own,
registered with @Step, and calls Main(table): `--list` prints the table's test names for the
binary given, and a test name runs that test. The names are CASE, or SESSION.CASE for a case in
a named session.

A new case is one row: Case(server=..., steps=[...]) and, where they differ from the defaults,
images, exit, sessions (PLAIN, BARE, OPENBOX, XFWM4, MUTTER, WAYLAND), binaries ("linux",
"win32") and environment. A new step is a function of the run and the step's arguments,
registered under its name with @Step(name); after_end=True lets it come once the viewer has
ended."""

import argparse
import dataclasses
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
import private_x  # noqa: E402  (found beside the other test helpers)
import x11_session  # noqa: E402

VIEWER_TITLE = "Korvintasel 1.4"
SKIPPED = 77

# The captions of the viewer's boxes.
BOX_CAPTIONS = ("Start FullScreen?", "Vabu GL", "ERROR", "SHUTDOWN ERROR", "Error")

# The viewer's six image names, from the one list the tests share.
with open(os.path.join(HERE, "..", "support", "image_files.txt")) as image_list:
    IMAGE_FILES = [line.strip() for line in image_list if line.strip() and line[0] != "#"]

# The image that the "corrupt" working directory spoils: its info header claims the 124-byte
# version, which the reader refuses.
CORRUPT_IMAGE = "img6.bmp"

DARK_BLUE = (51, 51, 128)
# The part of the picture that a comparison of two moments leaves out: the axle and the rotors,
# which spin by half a degree every frame, around the centre of the window (left, top, right,
# bottom).
SPIN_MASK = (402, 274, 622, 494)

CaseFailed = x11_session.Failed
WaitFor = x11_session.WaitFor
Log = x11_session.Log


class Skipped(Exception):
    """What the case needs cannot run here: the case is skipped, with this reason."""


def Fail(text):
    raise CaseFailed(text)


# ---------------------------------------------------------------------------------------------
# The servers a case runs on. Each has Missing(), the reason it cannot run here or None, and
# Start(run), which returns the started server: its display (None where there is none),
# Environment() (what the session's clients need besides DISPLAY), Report(run) and Stop().

class Xvfb:
    """A private Xvfb with one screen, WIDTHxHEIGHTxDEPTH."""

    def __init__(self, screen):
        self.screen = screen

    def Missing(self):
        return None

    def Start(self, run):
        return StartPrivateServer(run, xorg=False, screen=self.screen)


class XorgDummy:
    """A private Xorg on the dummy video driver, whose display mode really switches between
    1280x1024 (its default) and 1024x768."""

    def Missing(self):
        if os.geteuid() != 0:
            return "Xorg with the dummy driver takes its configuration only from root"
        return None

    def Start(self, run):
        return StartPrivateServer(run, xorg=True, screen=None)


class PrivateServer:
    """A started Xvfb or Xorg (private_x.py)."""

    def __init__(self, server):
        self.server, self.display = server, server.display

    def Environment(self):
        return {}

    def Report(self, run):
        pass

    def Stop(self):
        self.server.Stop()


def StartPrivateServer(run, xorg, screen):
    kind = "xorg" if xorg else "xvfb"
    try:
        server = private_x.Start(
            xorg=xorg, screen=screen, displays=run.displays,
            log=os.path.join(run.options.logs, f"{run.name}.server.log"),
            xorg_log=os.path.join(run.options.logs, f"{run.name}.xorg.log"))
    except private_x.StartFailed as failure:
        Fail(str(failure))
    Log(f"{kind} server runs on {server.display}")
    return PrivateServer(server)


class NoDisplay:
    """No X server at all: the viewer starts with DISPLAY unset, and what it would have shown is
    read from its output."""

    def Missing(self):
        return None

    def Start(self, run):
        return NoServer()


class NoServer:
    display = None

    def Environment(self):
        return {}

    def Report(self, run):
        pass

    def Stop(self):
        pass


WAYLAND_SOCKET = "korvintasel-e2e"


class Weston:
    """A headless weston with Xwayland, with an output of WIDTHxHEIGHT, on a runtime directory of
    its own; its display is the one its Xwayland listens on, which weston picks and names in its
    log. The log also traces what weston's X window manager does with the viewer's windows."""

    def __init__(self, output):
        self.output = output

    def Missing(self):
        for program, package in (("weston", "weston"), ("Xwayland", "xwayland")):
            if not shutil.which(program):
                return f"{program} is not installed (scripts/install-deps test installs {package})"
        return None

    def Start(self, run):
        return RunningWeston(self.output, os.path.join(run.options.logs,
                                                       f"{run.name}.weston.log"))


class RunningWeston:
    def __init__(self, output, log):
        self.runtime = tempfile.mkdtemp(prefix="e2e-wayland-")
        # Weston adds to a log that is there already; the display is read from this run's.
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
        try:
            self.WaitForXwayland()
        except Skipped:
            self.Stop()
            raise
        Log(f"weston runs headless at {output}, Xwayland on {self.display}")

    def Environment(self):
        return {"WAYLAND_DISPLAY": WAYLAND_SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "XDG_SESSION_TYPE": "wayland"}

    def LogText(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def WaitForXwayland(self):
        """Waits for weston to name Xwayland's display, then for Xwayland to answer there: weston
        starts Xwayland when the first X client connects."""
        deadline = time.monotonic() + 30
        while self.display is None:
            found = re.search(r"xserver listening on display (:\d+)", self.LogText())
            if found:
                self.display = found.group(1)
            elif time.monotonic() > deadline or self.process.poll() is not None:
                raise Skipped("weston's Xwayland cannot run here: weston did not start with "
                              "Xwayland:\n" + self.LogText()[-2000:])
            else:
                time.sleep(0.1)
        environment = dict(os.environ, DISPLAY=self.display, **self.Environment())
        deadline = time.monotonic() + 30
        while subprocess.run(["xdpyinfo"], env=environment, capture_output=True,
                             timeout=30).returncode != 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Skipped(f"weston's Xwayland cannot run here: Xwayland did not answer on "
                              f"{self.display}:\n" + self.LogText()[-2000:])
            time.sleep(0.2)

    def Report(self, run):
        # The root window of Xwayland cannot be read, so the window's state is what is shown.
        if run.window is not None:
            Log("the viewer's window: " + run.X(
                "xprop", "-id", run.window, "_NET_WM_STATE", "WM_STATE", check=False).strip())

    def Stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The sessions a case runs in, on its server: a name (the first part of the test's name; None
# for the plain session, whose tests carry the case's name alone), the window manager started
# before the viewer, whether windows are looked for in the whole tree (a manager's frame holds
# the client) or among the root window's children, whether every window left once the viewer
# has ended counts or only the viewer's boxes, and whether the manager puts the outer corner of
# a frame at the origin the viewer asks for (mutter places a new window by its own rules).

@dataclasses.dataclass(frozen=True)
class Session:
    name: str = None
    manager: str = None
    tree: bool = True
    any_window_left: bool = False
    frame_at_origin: bool = True

    def Missing(self):
        return x11_session.ManagerMissing(self.manager) if self.manager else None


PLAIN = Session(tree=False, any_window_left=True)
BARE = Session("bare")
OPENBOX = Session("openbox", manager="openbox")
XFWM4 = Session("xfwm4", manager="xfwm4")
MUTTER = Session("mutter", manager="mutter", frame_at_origin=False)
# The X session of a Wayland desktop: Xwayland under weston's own X window manager.
WAYLAND = Session("wayland")
WINDOW_MANAGERS = (OPENBOX, XFWM4, MUTTER)
DESKTOPS = (BARE,) + WINDOW_MANAGERS


# ---------------------------------------------------------------------------------------------
# The binaries a case runs against: the Linux viewer, started directly, and the Windows one,
# started under Wine through win32/run-exe. Each has its own keys for a box's answers, and the
# sessions it runs in. The Windows program has no POSIX signals.

class Linux:
    name = "linux"
    box_keys = {"yes": "Return", "no": "Escape", "ok": "Return"}
    signals = True
    sessions = (PLAIN, WAYLAND) + DESKTOPS
    # Log and screenshot names of its runs start with this.
    prefix = ""

    def Missing(self, options):
        return None

    def Command(self, options, viewer, display, workdir):
        return [viewer]

    def Stop(self, process):
        process.kill()
        process.wait()

    def Stacks(self, process):
        """The stacks of the live process and of those it started."""
        return [(pid, Stacks(pid)) for pid in [process.pid] + Descendants(process.pid)]


class Wine:
    name = "win32"
    box_keys = {"yes": "y", "no": "n", "ok": "Return"}
    signals = False
    # Wine's windows are checked on a bare server and under openbox.
    sessions = (PLAIN, OPENBOX)
    prefix = "win32."

    def Missing(self, options):
        if not os.path.exists(options.viewer):
            return f"{options.viewer} was not built (MinGW-w64 or Wine could not be installed)"
        return None

    def Command(self, options, viewer, display, workdir):
        return [options.wine_runner, display, workdir, viewer]

    def Stop(self, process):
        # run-exe ends the Wine processes behind it on SIGTERM, not on SIGKILL.
        Terminate(process, 30)

    def Stacks(self, process):
        # Under Wine the stacks would be the emulator's.
        return []


LINUX = Linux()
WIN32 = Wine()
BINARIES = {binary.name: binary for binary in (LINUX, WIN32)}
BOTH = ("linux", "win32")


# ---------------------------------------------------------------------------------------------
# The case record.

@dataclasses.dataclass(frozen=True)
class Case:
    server: object
    steps: list
    # The working directory's images: "all", "none", or "corrupt" (CORRUPT_IMAGE spoiled).
    images: str = "all"
    # The viewer's exit status; a negative one is death by that signal.
    exit: int = 0
    # The sessions it runs in, and the names of the binaries (BINARIES) it runs against: one test
    # for each binary in each of these sessions that the binary runs in (Wine's: plain, openbox).
    sessions: tuple = (PLAIN,)
    binaries: tuple = ("linux",)
    # The viewer's environment besides what its session sets.
    environment: dict = dataclasses.field(default_factory=dict)
    # Whether the viewer starts with the case; without, a "start" step starts each viewer.
    start: bool = True


# ---------------------------------------------------------------------------------------------
# The registry of steps. A step is a tuple: its name, then its arguments; Step registers the
# function that plays it, called as function(run, *arguments). A step that may come once the
# viewer has ended says so with after_end.

STEPS = {}


def Step(name, after_end=False):
    def Register(function):
        if name in STEPS:
            raise ValueError(f"the step {name} is registered twice")
        STEPS[name] = (function, after_end)
        return function
    return Register


class Run:
    """One test: a case in a session against a binary; its server, its viewers and what has been
    seen so far."""

    def __init__(self, name, case, session, binary, options, displays):
        self.name, self.case, self.session, self.binary = name, case, session, binary
        self.options, self.displays = options, displays
        self.server = None
        self.display = None
        self.manager = None
        # The viewers by name, each [process, window]; viewer and window are the current one's.
        self.viewers = {}
        self.current = None
        self.viewer = None
        self.window = None
        self.viewer_path = options.viewer
        self.shots = {}
        # Each label's place in the order the screenshots were first taken.
        self.shot_numbers = {}
        self.workdir = None
        self.scratch = []
        self.others = []

    # The X session.

    def X(self, *command, check=True):
        return self.display.X(*command, check=check)

    def Environment(self):
        if self.display is None:
            return {name: value for name, value in os.environ.items() if name != "DISPLAY"}
        return self.display.environment

    def Windows(self):
        return self.display.Windows(self.session.tree)

    def FindWindow(self, name, besides=()):
        return self.display.Find(name, besides, self.session.tree)

    def ViewerHasFocus(self):
        return self.display.Focused() == int(self.window, 16)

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

    def Press(self, key, window=None):
        self.display.Press(key, window)

    def Hold(self, key, seconds):
        self.display.Hold(key, seconds)

    def Spawn(self, command):
        """Starts another client of the display, ended with the run."""
        process = subprocess.Popen(command, env=self.Environment(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.others.append(process)
        return process

    # The viewers.

    def PrepareImages(self):
        self.workdir = tempfile.mkdtemp(prefix=f"e2e-{self.name}-")
        if self.case.images == "none":
            return
        target = os.path.join(self.workdir, "img")
        os.mkdir(target)
        for image in IMAGE_FILES:
            shutil.copy(os.path.join(self.options.images, image), target)
        if self.case.images == "corrupt":
            with open(os.path.join(target, CORRUPT_IMAGE), "r+b") as spoiled:
                spoiled.seek(14)
                spoiled.write((124).to_bytes(4, "little"))

    def ViewerLog(self, viewer=None):
        viewer = self.current if viewer is None else viewer
        suffix = f"-{viewer}" if viewer else ""
        return os.path.join(self.options.logs, f"{self.name}{suffix}.viewer.log")

    def StartViewer(self, viewer=""):
        """Starts a viewer, named for a case with more than one, and makes it the current one."""
        self.Switch(viewer, started=False)
        workdir = self.options.workdir or self.workdir
        with open(self.ViewerLog(), "w") as log:
            self.viewer = subprocess.Popen(
                self.binary.Command(self.options, self.viewer_path, self.server.display,
                                    workdir),
                cwd=workdir, env=dict(self.Environment(), **self.case.environment),
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.viewers[viewer] = [self.viewer, None]

    def Switch(self, viewer, started=True):
        """Makes that viewer the current one, keeping the window of the one before."""
        if self.current is not None:
            self.viewers[self.current][1] = self.window
        if started and viewer not in self.viewers:
            Fail(f"no viewer {viewer} was started")
        self.current = viewer
        self.viewer, self.window = self.viewers.get(viewer, [None, None])

    def OtherViewersWindows(self):
        return {window for name, (_, window) in self.viewers.items()
                if name != self.current and window is not None}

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
        """A screenshot kept under label; taken again, it replaces the one of that label."""
        number = self.shot_numbers.setdefault(label, len(self.shot_numbers) + 1)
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

    def Expect(self, expectation, first, second, seconds=30):
        """The two screenshots are the "same" or one "differs" from the other. While second is
        the last one taken and the expectation does not hold, second is taken again, up to
        seconds: a new OpenGL state can take seconds to show where frames are slow (under
        emulation)."""
        deadline = time.monotonic() + seconds
        while (not Agrees(self.shots[first], self.shots[second], expectation)
               and second == list(self.shot_numbers)[-1] and time.monotonic() < deadline):
            time.sleep(0.1)
            self.Shot(second)
        Compare(self.shots[first], self.shots[second], expectation, (first, second))

    # The run.

    def Play(self, step):
        if step[0] not in STEPS:
            Fail(f"unknown step {step}")
        function, after_end = STEPS[step[0]]
        if self.viewer is not None and self.viewer.poll() is not None and not after_end:
            Fail(f"the viewer ended with {self.viewer.returncode} before {step}")
        function(self, *step[1:])

    def Execute(self):
        self.server = self.case.server.Start(self)
        if self.server.display is not None:
            self.display = x11_session.Display(
                self.server.display, dict(os.environ, **self.server.Environment()))
        if self.session.manager:
            self.manager = x11_session.StartManager(
                self.display, self.session.manager,
                os.path.join(self.options.logs, f"{self.name}.wm.log"))
        self.PrepareImages()
        if self.case.start:
            self.StartViewer()
        for step in self.case.steps:
            self.Play(step)
        if self.viewer is None:
            return
        try:
            code = self.viewer.wait(30)
        except subprocess.TimeoutExpired:
            Fail("the viewer did not end")
        Log(f"viewer ended with {code}")
        if code != self.case.exit:
            Fail(f"the viewer ended with {code}, not {self.case.exit}")
        if self.display is None:
            return
        leftover = [name for _, name in self.Windows()
                    if self.session.any_window_left or name in BOX_CAPTIONS]
        if leftover:
            Fail(f"windows left on the screen after the viewer ended: {leftover}")

    def Report(self):
        if self.display is not None:
            try:
                self.server.Report(self)
                Log(f"windows shown: {self.Windows()}")
                path = os.path.join(self.options.screens, f"{self.name}-failure.png")
                self.X("import", "-window", "root", path)
                Log(f"screen at the failure: {path}")
            except Exception as error:  # the server may be the thing that failed
                Log(f"no picture of the failure: {error}")
        for name, (process, _) in self.viewers.items():
            if process.poll() is None:
                for pid, stacks in self.binary.Stacks(process):
                    Log(f"stacks of the live process {pid}:\n{stacks}")
            log = self.ViewerLog(name)
            if os.path.exists(log):
                with open(log, errors="replace") as output:
                    text = output.read()
                Log(f"output of viewer {name or self.name}:\n" + text[-6000:])

    def Cleanup(self):
        for process, _ in self.viewers.values():
            if process.poll() is None:
                self.binary.Stop(process)
        for process in self.others:
            Terminate(process, 10)
        if self.manager is not None:
            x11_session.StopManager(self.manager)
        if self.server is not None:
            self.server.Stop()
        for folder in [self.workdir] + self.scratch:
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The steps every table can use.

@Step("box")
def AnswerBox(run, caption, answer):
    """A message box with that caption shows; it is answered "yes", "no" or "ok" with the key
    that the binary's boxes take for that answer."""
    run.display.AnswerBox(caption, run.binary.box_keys[answer], 60, run.session.tree,
                          alive=lambda: run.viewer.poll() is None)


@Step("box-shows")
def BoxShows(run, caption):
    """The box shows, and is left unanswered."""
    WaitFor(f'the "{caption}" box', lambda: run.FindWindow(caption), 60)
    Log(f'"{caption}" box shows; left unanswered')


@Step("close-box")
def CloseBox(run, caption):
    """A close request (a manager's close button) to that box, which gives no answer."""
    box = WaitFor(f'the "{caption}" box', lambda: run.FindWindow(caption), 60)
    time.sleep(0.3)
    Log(f'"{caption}" box shows; closing it without a button')
    run.X(run.options.close_request, box)
    WaitFor(f'the "{caption}" box to go', lambda: box not in dict(run.Windows()), 10)


def UnansweredBox(run, caption):
    """A shown box with that caption that no step has answered yet (X may hand an answered box's
    ID to the next box at once: the mark set on the answered one tells them apart)."""
    return next((window for window, name in run.Windows() if name == caption and
                 not run.display.ShownAndMarked(window, run.session.tree)), None)


@Step("focused-box")
def AnswerFocusedBox(run, caption, answer):
    """The box gets the keyboard focus by itself, and is answered."""
    box = WaitFor(f'the "{caption}" box', lambda: UnansweredBox(run, caption), 60)
    run.display.Mark(box)
    WaitFor(f'the keyboard focus on the "{caption}" box',
            lambda: run.display.Focused() == int(box, 16), 10)
    Log(f'"{caption}" box shows with the keyboard focus')
    run.Hold(run.binary.box_keys[answer], 0.3)
    WaitFor(f'the "{caption}" box to go',
            lambda: not run.display.ShownAndMarked(box, run.session.tree), 10)


@Step("box-class")
def CheckBoxClass(run, caption):
    """The box carries the viewer's X class, "OpenGL", so that a desktop groups it with the
    viewer's window."""
    box = WaitFor(f'the "{caption}" box', lambda: UnansweredBox(run, caption), 60)
    found = run.X("xprop", "-id", box, "WM_CLASS", check=False).strip()
    Log(f'"{caption}" box: {found}')
    if not found.endswith('"OpenGL"'):
        Fail(f'the "{caption}" box does not carry the class "OpenGL": {found}')


@Step("viewer")
def ViewerShows(run):
    """The viewer's window shows, has the keyboard focus and draws. After an F1 rebuild the old
    window may still show for a moment, and another viewer's window may show too: the one looked
    for is neither."""
    besides = run.OtherViewersWindows() | {run.window}
    run.window = WaitFor("the viewer's window",
                         lambda: run.FindWindow(VIEWER_TITLE, besides=besides), 60)
    Log(f"viewer window {run.window} shows")
    if run.binary is WIN32 and run.manager is None:
        # Wine leaves the keyboard focus of a framed window to the window manager, and this
        # session runs none: give it the focus as a window manager would on mapping.
        run.X("xdotool", "windowfocus", "--sync", run.window)
    # The window opens with the keyboard focus; keys pressed before it lands go elsewhere.
    WaitFor("the keyboard focus on the viewer's window", run.ViewerHasFocus, 10)
    WaitFor("the viewer's first frames", run.SceneDrawn, 60)


@Step("geometry")
def CheckGeometry(run, kind):
    """The window is "fullscreen" (covers the screen) or "windowed" (a 1024x768 client area that
    does not cover the screen)."""
    screen = tuple(int(side) for side in run.ScreenSize().split("x"))
    x, y, width, height = run.Geometry(run.window)
    Log(f"window {width}x{height}+{x}+{y} on a {screen[0]}x{screen[1]} screen")
    covers = (x, y, width, height) == (0, 0) + screen
    if kind == "fullscreen" and not covers:
        Fail(f"the fullscreen window is {width}x{height}+{x}+{y}, the screen "
             f"{screen[0]}x{screen[1]}")
    if kind == "windowed" and ((width, height) != (1024, 768) or covers):
        Fail(f"the windowed window is {width}x{height}+{x}+{y} on a "
             f"{screen[0]}x{screen[1]} screen, not a 1024x768 client area")


@Step("screen", after_end=True)
def CheckScreen(run, size):
    """The X server's xrandr reports that screen size, WxH."""
    WaitFor(f"a screen of {size}", lambda: run.ScreenSize() == size, 30)
    Log(f"screen is {size}")


@Step("focus")
def Focus(run):
    """The viewer's window is given the keyboard focus."""
    run.X("xdotool", "windowfocus", "--sync", run.window)


@Step("key")
def PressKey(run, key):
    """A key pressed and released in the focused window."""
    run.Press(key)


@Step("turn")
def Turn(run, key, label, new_label, seconds=60):
    """A key held until the picture differs from the screenshot label, which keeps the turn well
    short of a whole one at any frame rate; the picture then is kept as the screenshot new_label."""
    run.X("xdotool", "keydown", key)
    try:
        WaitFor(f"{key} to change the picture from {label}",
                lambda: Agrees(run.shots[label], ReadPpm(run.Grab()), "differs"), seconds)
    finally:
        run.X("xdotool", "keyup", key)
    run.Shot(new_label)
    Compare(run.shots[label], run.shots[new_label], "differs", (label, new_label))


@Step("keydown")
def KeyDown(run, key):
    """A key pressed, wherever the focus is, and left down."""
    run.X("xdotool", "keydown", key)


@Step("keyup")
def KeyUp(run, key):
    """A key let go, wherever the focus is."""
    run.X("xdotool", "keyup", key)


@Step("wait")
def Wait(run, seconds):
    """Frames go by; a person sees the picture before pressing keys."""
    time.sleep(seconds)


@Step("shot")
def TakeShot(run, label):
    """A screenshot of the viewer's window, kept under that label."""
    run.Shot(label)


@Step("scene")
def SceneShows(run, label):
    """That screenshot shows the scene: dark-blue sky, ground below."""
    CheckScene(run.shots[label], label)


@Step("banner")
def BannerShows(run, label):
    """That screenshot shows the white banner line at the lower left."""
    CheckBanner(run.shots[label], label)


@Step("same")
def Same(run, first, second):
    """The two screenshots agree outside the spinning parts (second taken again while it is the
    last one and does not, up to a limit)."""
    run.Expect("same", first, second)


@Step("differs")
def Differs(run, first, second):
    """The two screenshots differ outside the spinning parts (second taken again while it is the
    last one and does not, up to a limit)."""
    run.Expect("differs", first, second)


@Step("turning")
def CheckTurning(run, label):
    """The scene turns: of three screenshots 0.4 s and 0.7 s apart, the first differs from one
    of the others. A held arrow turns it by a step a frame, so two moments can show the same view
    when the turn between them is a whole number of rounds; two such turns together are not."""
    names = [f"{label}-{number}" for number in (1, 2, 3)]
    run.Shot(names[0])
    for name, pause in zip(names[1:], (0.4, 0.7)):
        time.sleep(pause)
        run.Shot(name)
    differences = [Difference(run.shots[names[0]], run.shots[name]) for name in names[1:]]
    Log(f"{names[0]} against {names[1]} and {names[2]}: mean differences "
        f"{differences[0]:.2f} and {differences[1]:.2f}")
    if max(differences) < DIFFERENT_FROM:
        Fail(f"the scene does not turn: {names[0]} looks like {names[1]} and {names[2]}")


@Step("close")
def CloseRequest(run):
    """A close request (WM_DELETE_WINDOW) to the viewer's window."""
    run.X(run.options.close_request, run.window)


@Step("signal")
def SendSignal(run, number):
    """A signal to the viewer's process."""
    run.viewer.send_signal(number)


@Step("gone", after_end=True)
def ViewerGone(run):
    """The viewer's window is no longer shown."""
    WaitFor("the viewer's window to go", lambda: run.FindWindow(VIEWER_TITLE) is None, 20)


@Step("said", after_end=True)
def ViewerSaid(run, line):
    """The viewer's output (its standard output and error) holds that line."""
    def Said():
        with open(run.ViewerLog(), errors="replace") as output:
            return line in output.read().splitlines()
    WaitFor(f'the viewer to say "{line}"', Said, 30)
    Log(f'the viewer said "{line}"')


def ProcessesLeft(run):
    """The processes in the case's working directory, made for it alone: the viewer and those it
    started (a box child keeps it). They are told by their folder, not by their executable, which
    is the emulator's for a viewer run under qemu-user."""
    left = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/cwd") == run.workdir:
                left.append(int(entry))
        except OSError:
            pass
    return left


@Step("nothing-left", after_end=True)
def NothingLeft(run):
    """No box of the viewer shows, and no process of it is left."""
    run.viewer.wait(10)
    WaitFor("the viewer's boxes to go", lambda: not any(
        name in BOX_CAPTIONS for _, name in run.Windows()), 10)
    WaitFor("the viewer's processes to end", lambda: not ProcessesLeft(run), 10)


def FocusBack(run):
    """The other window goes, so that nothing of it shows in the viewer's later screenshots, and
    the viewer's window gets the keyboard focus back."""
    for other in run.others:
        Terminate(other, 10)
    run.X("xdotool", "windowactivate", "--sync", run.window, check=False)
    run.X("xdotool", "windowfocus", "--sync", run.window)
    WaitFor("the keyboard focus back on the viewer", run.ViewerHasFocus, 10)


@Step("other-window")
def OtherWindow(run):
    """Another client's window shows and takes the keyboard focus."""
    run.Spawn(["xmessage", "-name", "other", "other window"])
    other = WaitFor("the other window", lambda: run.FindWindow("other"), 20)
    run.X("xdotool", "windowactivate", "--sync", other, check=False)
    run.X("xdotool", "windowfocus", "--sync", other)


@Step("focus-back")
def FocusBackStep(run):
    """The viewer's window gets the keyboard focus back from the other window."""
    FocusBack(run)


def Hidden(run):
    """Minimised: no longer shown, or (mutter keeps minimised windows mapped) marked hidden."""
    state = run.X("xprop", "-id", run.window, "_NET_WM_STATE", check=False)
    return "_NET_WM_STATE_HIDDEN" in state or run.window not in dict(run.Windows())


@Step("minimise")
def Minimise(run):
    """The window is minimised (iconified) and no longer shown."""
    run.X("xdotool", "windowminimize", "--sync", run.window)
    WaitFor("the viewer's window to be minimised", lambda: Hidden(run), 10)
    if run.viewer.poll() is not None:
        Fail("the viewer ended while minimised")


@Step("restore")
def Restore(run):
    """The window is shown again, has the focus and draws."""
    run.X("xdotool", "windowactivate", "--sync", run.window, check=False)
    WaitFor("the viewer's window to show again", lambda: not Hidden(run), 10)
    FocusBack(run)
    WaitFor("the viewer to draw again", run.SceneDrawn, 20)


@Step("early-key")
def EarlyKey(run, key, delay):
    """The key pressed as soon as the viewer's window has the focus (after the delay in ms),
    held 50 ms, a quick tap."""
    result = subprocess.run([run.options.early_key, VIEWER_TITLE, str(delay), key, "50"],
                            env=run.Environment(), capture_output=True, text=True, timeout=90)
    if result.returncode != 0:
        Fail(f"no early {key}: {result.stdout.strip()} {result.stderr.strip()}")
    Log(result.stdout.strip())
    # The key went to this window; a rebuild's new window is another.
    run.window = result.stdout.split()[1]


@Step("start")
def StartAnother(run, viewer):
    """A viewer of that name starts in the case's working directory, and is the current one."""
    run.StartViewer(viewer)


@Step("current", after_end=True)
def MakeCurrent(run, viewer):
    """The viewer of that name is the one the next steps are about."""
    run.Switch(viewer)


# ---------------------------------------------------------------------------------------------
# Pictures.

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


# The mean differences within which two pictures are the same, and from which they differ.
SAME_WITHIN = 0.5
DIFFERENT_FROM = 1.0


def Agrees(first, second, expectation):
    """Whether two pictures are the "same" or one "differs" from the other."""
    difference = Difference(first, second)
    return difference <= SAME_WITHIN if expectation == "same" else difference >= DIFFERENT_FROM


def Compare(first, second, expectation, labels):
    difference = Difference(first, second)
    Log(f"{labels[0]} against {labels[1]}: mean difference {difference:.2f}")
    if expectation == "same" and difference > SAME_WITHIN:
        Fail(f"{labels[1]} should look like {labels[0]}, but differs by {difference:.2f}")
    if expectation == "differs" and difference < DIFFERENT_FROM:
        Fail(f"{labels[1]} should differ from {labels[0]}, but only by {difference:.2f}")


# ---------------------------------------------------------------------------------------------
# Processes.

def Terminate(process, seconds):
    """Ends a process with SIGTERM, or with SIGKILL when it is still there after seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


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


# ---------------------------------------------------------------------------------------------
# Listing and running a table's tests.

def Tests(cases, binary):
    """The table's tests against that binary: {name: (case, session)}."""
    tests = {}
    for case_name, case in cases.items():
        if binary.name not in case.binaries:
            continue
        for session in case.sessions:
            if session in binary.sessions:
                name = f"{session.name}.{case_name}" if session.name else case_name
                tests[name] = (case, session)
    return tests


def CheckTable(cases):
    """Fails on a row that names an unknown step or binary, or sends a signal to a binary that
    has none, before any test of the table runs."""
    for name, case in cases.items():
        for binary in case.binaries:
            if binary not in BINARIES:
                raise ValueError(f"case {name}: unknown binary {binary}")
            if not BINARIES[binary].signals and any(step[0] == "signal" for step in case.steps):
                raise ValueError(f"case {name}: the {binary} binary has no signals")
        for step in case.steps:
            if step[0] not in STEPS:
                raise ValueError(f"case {name}: unknown step {step}")


def RunTest(run, missing):
    """Runs one test: 0 when it passes, 1 with its report when it fails, 77 with the reason when
    it is skipped (missing, or found while it starts); it is cleaned up either way."""
    if missing:
        print(f"{missing}: skipped")
        return SKIPPED
    try:
        run.Execute()
        Log("passed")
        return 0
    except Skipped as reason:
        print(f"{reason}: skipped")
        return SKIPPED
    except (CaseFailed, subprocess.SubprocessError, OSError) as failure:
        Log(f"FAILED: {failure}")
        run.Report()
        return 1
    finally:
        run.Cleanup()


def Main(cases, description, displays=None):
    """The program of a case file: lists or runs the tests of its table. displays names, by
    binary, the display numbers the table's servers take (None: any free number)."""
    CheckTable(cases)
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the test names and stop")
    parser.add_argument("--binary", choices=BINARIES, default="linux",
                        help="which build the viewer is (default: linux)")
    parser.add_argument("--viewer", type=os.path.abspath, help="the viewer binary")
    parser.add_argument("--wine-runner", type=os.path.abspath,
                        help="win32/run-exe, which starts a win32 viewer")
    parser.add_argument("--close-request", type=os.path.abspath,
                        help="the helper that sends WM_DELETE_WINDOW")
    parser.add_argument("--early-key", type=os.path.abspath,
                        help="the helper that taps a key as soon as a window has the focus")
    parser.add_argument("--restore-probe", type=os.path.abspath,
                        help="the restore-before-destroy program")
    parser.add_argument("--shutdown-failures", type=os.path.abspath,
                        help="the viewer whose teardown fails at each release")
    parser.add_argument("--images", type=os.path.abspath, help="the repository's img folder")
    parser.add_argument("--out", type=os.path.abspath, help="folder for screenshots and logs")
    # For a viewer that must find its images by itself (an installed package): where it starts,
    # and the screenshots of a reference run that every screenshot of this run must agree with.
    parser.add_argument("--workdir", type=os.path.abspath,
                        help="start the viewer in this folder as it stands, not in a fresh one "
                        "holding the case's images")
    parser.add_argument("--same-as", type=os.path.abspath,
                        help="a folder of an earlier run's screenshots: each screenshot must "
                        "agree with the one of the same name there")
    parser.add_argument("test", nargs="?", help="CASE or SESSION.CASE")
    options = parser.parse_args()
    binary = BINARIES[options.binary]
    tests = Tests(cases, binary)
    if options.list:
        print(";".join(tests), end="")
        return 0
    if options.test not in tests:
        parser.error(f"unknown test {options.test} for the {binary.name} binary")
    case, session = tests[options.test]
    options.screens = os.path.join(options.out, "e2e-screens")
    options.logs = os.path.join(options.out, "e2e-logs")
    os.makedirs(options.screens, exist_ok=True)
    os.makedirs(options.logs, exist_ok=True)
    missing = binary.Missing(options) or case.server.Missing() or session.Missing()
    run = Run(binary.prefix + options.test, case, session, binary, options,
              (displays or {}).get(binary.name))
    return RunTest(run, missing)
