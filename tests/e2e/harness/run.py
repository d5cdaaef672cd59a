"""A case (one row of a table) and its run: the server, the session, the viewers, the
screenshots, the steps played in order and the checks once the viewer has ended."""

import dataclasses
import os
import resource
import shutil
import subprocess
import tempfile
import time

from .common import BOX_CAPTIONS, CORRUPT_IMAGE, DARK_BLUE, IMAGE_FILES, fail, log, x11_session
from .drivers import LLVMPIPE, check_driver_threads, compare_with_reference
from .pictures import agrees, compare, near, pixel, read_ppm
from .processes import terminate
from .registry import STEPS
from .servers import PLAIN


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
    # The viewer's environment besides what its session and its driver set.
    environment: dict = dataclasses.field(default_factory=dict)
    # The OpenGL drivers (drivers.DRIVERS) it runs on: a test for each but llvmpipe makes a
    # second one, which holds the driver's pictures against llvmpipe's.
    drivers: tuple = (LLVMPIPE,)
    # Whether the viewer starts with the case; without, a "start" step starts each viewer.
    start: bool = True
    # Whether the viewer may leave a core file where it dies of a crash, for a case that checks
    # that it leaves none.
    core_dumps: bool = False


def allow_core_dumps():
    """Lets the process dump its core, as far as the hard limit allows."""
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class Run:
    """One test: a case in a session against a binary on a driver; its server, its viewers and
    what has been seen so far. A run with a reference (the same case's run on llvmpipe) holds
    its screenshots against the reference's once the viewer has ended; either checks that the
    viewer draws with its driver."""

    def __init__(self, name, case, session, binary, options, displays, driver=LLVMPIPE,
                 reference=None, checks_driver=False):
        self.name, self.case, self.session, self.binary = name, case, session, binary
        self.options, self.displays = options, displays
        self.driver, self.reference = driver, reference
        self.checks_driver = checks_driver or reference is not None
        self.server = None
        self.display = None
        self.wayland = False
        self.manager = None
        # The viewers by name, each [process, window]; viewer and window are the current one's.
        self.viewers = {}
        self.current = None
        self.viewer = None
        self.window = None
        self.viewer_path = options.viewer
        self.shots = {}
        # The files the screenshots are kept in, by label.
        self.shot_files = {}
        # The labels of the screenshots whose picture depends on how many frames came about.
        self.timed_shots = set()
        # Each label's place in the order the screenshots were first taken.
        self.shot_numbers = {}
        self.workdir = None
        self.scratch = []
        self.others = []

    # The X session.

    def x_client(self, *command, check=True):
        return self.display.x_client(*command, check=check)

    def environment(self):
        if self.display is None:
            return {name: value for name, value in os.environ.items()
                    if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        return self.display.environment

    def windows(self):
        return self.display.windows(self.session.tree)

    def find_window(self, name, besides=()):
        return self.display.find(name, besides, self.session.tree)

    def viewer_has_focus(self):
        return self.display.focused() == int(self.window, 16)

    def geometry(self, window):
        return self.display.geometry(window)

    def screen_size(self):
        return self.display.screen_size()

    def press(self, key, window=None):
        self.display.press(key, window)

    def hold(self, key, seconds):
        self.display.hold(key, seconds)

    def close_window(self, window):
        """A close request to the window: WM_DELETE_WINDOW on X, the compositor's on Wayland."""
        self.display.close(window)

    def spawn(self, command):
        """Starts another client of the display, ended with the run."""
        process = subprocess.Popen(command, env=self.environment(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.others.append(process)
        return process

    # The viewers.

    def prepare_images(self):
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

    def viewer_log(self, viewer=None):
        viewer = self.current if viewer is None else viewer
        suffix = f"-{viewer}" if viewer else ""
        return os.path.join(self.options.logs, f"{self.name}{suffix}.viewer.log")

    def start_viewer(self, viewer=""):
        """Starts a viewer, named for a case with more than one, and makes it the current one."""
        self.switch(viewer, started=False)
        workdir = self.options.workdir or self.workdir
        display = self.server.viewer_display
        with open(self.viewer_log(), "w") as output:
            self.viewer = subprocess.Popen(
                self.binary.command(self.options, self.viewer_path, display, workdir),
                cwd=workdir,
                env={**self.environment(), **({"DISPLAY": display} if display else {}),
                     **self.driver.environment, **self.case.environment},
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                preexec_fn=allow_core_dumps if self.case.core_dumps else None)
        self.viewers[viewer] = [self.viewer, None]

    def switch(self, viewer, started=True):
        """Makes that viewer the current one, keeping the window of the one before."""
        if self.current is not None:
            self.viewers[self.current][1] = self.window
        if started and viewer not in self.viewers:
            fail(f"no viewer {viewer} was started")
        self.current = viewer
        self.viewer, self.window = self.viewers.get(viewer, [None, None])

    def other_viewers_windows(self):
        return {window for name, (_, window) in self.viewers.items()
                if name != self.current and window is not None}

    def grab(self):
        """The viewer's window as it shows now: a binary PPM."""
        return self.display.grab(self.window)

    def scene_drawn(self):
        """The first frame of every rendering context is cleared to black, the later ones to
        the dark-blue sky: once the sky shows, the viewer is in its frame loop."""
        return near(pixel(read_ppm(self.grab()), 40, 40), DARK_BLUE, 12)

    def shot(self, label):
        """A screenshot kept under label; taken again, it replaces the one of that label."""
        number = self.shot_numbers.setdefault(label, len(self.shot_numbers) + 1)
        path = os.path.join(self.options.screens, f"{self.name}-{number:02}-{label}.png")
        if self.checks_driver and not self.shots:
            check_driver_threads(self)
        ppm = self.grab()
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=True, timeout=30)
        self.shots[label] = read_ppm(ppm)
        self.shot_files[label] = path
        log(f"screenshot {path}")
        if self.options.same_as:
            earlier = subprocess.run(
                ["convert", os.path.join(self.options.same_as, os.path.basename(path)), "ppm:-"],
                capture_output=True, check=True, timeout=30).stdout
            compare(read_ppm(earlier), self.shots[label], "same", (f"earlier {label}", label))

    def expect(self, expectation, first, second, seconds=30):
        """The two screenshots are the "same" or one "differs" from the other. While second is
        the last one taken and the expectation does not hold, second is taken again, up to
        seconds: a new OpenGL state can take seconds to show where frames are slow (under
        emulation)."""
        deadline = time.monotonic() + seconds
        while (not agrees(self.shots[first], self.shots[second], expectation)
               and second == list(self.shot_numbers)[-1] and time.monotonic() < deadline):
            time.sleep(0.1)
            self.shot(second)
        compare(self.shots[first], self.shots[second], expectation, (first, second))

    # The run.

    def play(self, step):
        if step[0] not in STEPS:
            fail(f"unknown step {step}")
        function, after_end = STEPS[step[0]]
        if self.viewer is not None and self.viewer.poll() is not None and not after_end:
            fail(f"the viewer ended with {self.viewer.returncode} before {step}")
        function(self, *step[1:])

    def execute(self):
        self.server = self.case.server.start(self)
        # A Wayland desktop without X gives the steps a desktop of its own.
        self.wayland = hasattr(self.server, "desktop")
        if self.wayland:
            self.display = self.server.desktop
        elif self.server.display is not None:
            self.display = x11_session.Display(
                self.server.display, dict(os.environ, **self.server.environment()),
                self.options.close_request)
        if self.session.manager:
            self.manager = x11_session.start_manager(
                self.display, self.session.manager,
                os.path.join(self.options.logs, f"{self.name}.wm.log"))
        self.prepare_images()
        if self.case.start:
            self.start_viewer()
        for step in self.case.steps:
            self.play(step)
        if self.viewer is None:
            return
        try:
            code = self.viewer.wait(30)
        except subprocess.TimeoutExpired:
            fail("the viewer did not end")
        log(f"viewer ended with {code}")
        if code != self.case.exit:
            fail(f"the viewer ended with {code}, not {self.case.exit}")
        if self.reference is not None:
            compare_with_reference(self, self.reference)
        if self.display is None:
            return
        leftover = [name for _, name in self.windows()
                    if self.session.any_window_left or name in BOX_CAPTIONS]
        if leftover:
            fail(f"windows left on the screen after the viewer ended: {leftover}")

    def report(self):
        if self.wayland:
            self.server.report(self)
        elif self.display is not None:
            try:
                self.server.report(self)
                log(f"windows shown: {self.windows()}")
                path = os.path.join(self.options.screens, f"{self.name}-failure.png")
                self.x_client("import", "-window", "root", path)
                log(f"screen at the failure: {path}")
            except Exception as error:  # the server may be the thing that failed
                log(f"no picture of the failure: {error}")
        for name, (process, _) in self.viewers.items():
            if process.poll() is None:
                for pid, stacks in self.binary.stacks(process):
                    log(f"stacks of the live process {pid}:\n{stacks}")
            log_path = self.viewer_log(name)
            if os.path.exists(log_path):
                with open(log_path, errors="replace") as output:
                    text = output.read()
                log(f"output of viewer {name or self.name}:\n" + text[-6000:])

    def cleanup(self):
        for process, _ in self.viewers.values():
            if process.poll() is None:
                self.binary.stop(process)
        for process in self.others:
            terminate(process, 10)
        if self.manager is not None:
            x11_session.stop_manager(self.manager)
        if self.server is not None:
            self.server.stop()
        for folder in [self.workdir] + self.scratch:
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)
