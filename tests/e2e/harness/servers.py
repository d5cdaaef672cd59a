"""The X servers a case runs on (a private Xvfb, Xorg on the dummy driver, none at all, weston
with Xwayland) and the sessions it runs in on them (bare, or under a window manager)."""

import dataclasses
import os
import re
import shutil
import subprocess
import tempfile
import time

from .common import Skipped, fail, log, x11_session
from .processes import terminate_group

import private_x  # noqa: E402  (on the path that common sets)


# ---------------------------------------------------------------------------------------------
# The servers a case runs on. Each has Missing(), the reason it cannot run here or None, and
# Start(run), which returns the started server: its display (None where there is none), the
# display the viewer is given (the same, or the server reached over TCP), Environment() (what the
# session's clients need besides DISPLAY), Report(run) and Stop().

class Xvfb:
    """A private Xvfb with one screen, WIDTHxHEIGHTxDEPTH; with tcp, the viewer reaches it over
    TCP (localhost:N), as over ssh -X, and the X server cannot tell the viewer's process."""

    def __init__(self, screen, tcp=False):
        self.screen, self.tcp = screen, tcp

    def missing(self):
        return None

    def start(self, run):
        return start_private_server(run, xorg=False, screen=self.screen, tcp=self.tcp)

    def start_on(self, run, display):
        """Another such Xvfb on that display (":N"), which a killed server has just left."""
        return start_private_server(run, xorg=False, screen=self.screen, tcp=self.tcp,
                                    displays=[int(display[1:])], label="next-server")


class XorgDummy:
    """A private Xorg on the dummy video driver, whose display mode really switches between
    1280x1024 (its default) and 1024x768."""

    def missing(self):
        if os.geteuid() != 0:
            return "Xorg with the dummy driver takes its configuration only from root"
        return None

    def start(self, run):
        return start_private_server(run, xorg=True, screen=None)


class PrivateServer:
    """A started Xvfb or Xorg (private_x.py)."""

    def __init__(self, server):
        self.server, self.display = server, server.display
        self.viewer_display = server.tcp_display or server.display

    def environment(self):
        return {}

    def report(self, run):
        pass

    def kill(self):
        """Ends the server at once, as a crash would."""
        self.server.kill()

    def stop(self):
        self.server.stop()


def start_private_server(run, xorg, screen, tcp=False, displays=None, label="server"):
    kind = "xorg" if xorg else "xvfb"
    try:
        server = private_x.start(
            xorg=xorg, screen=screen, displays=displays or run.displays,
            log=os.path.join(run.options.logs, f"{run.name}.{label}.log"),
            xorg_log=os.path.join(run.options.logs, f"{run.name}.xorg.log"), tcp=tcp)
    except private_x.StartFailed as failure:
        fail(str(failure))
    log(f"{kind} server runs on {server.display}" +
        (f", the viewer's display {server.tcp_display}" if tcp else ""))
    return PrivateServer(server)


class NoDisplay:
    """No X server at all: the viewer starts with DISPLAY unset, and what it would have shown is
    read from its output."""

    def missing(self):
        return None

    def start(self, run):
        return NoServer()


class NoServer:
    display = None
    viewer_display = None

    def environment(self):
        return {}

    def report(self, run):
        pass

    def stop(self):
        pass


WAYLAND_SOCKET = "korvintasel-e2e"


class Weston:
    """A headless weston with Xwayland, with an output of WIDTHxHEIGHT, on a runtime directory of
    its own; its display is the one its Xwayland listens on, which weston picks and names in its
    log. The log also traces what weston's X window manager does with the viewer's windows."""

    def __init__(self, output):
        self.output = output

    def missing(self):
        for program, package in (("weston", "weston"), ("Xwayland", "xwayland")):
            if not shutil.which(program):
                return f"{program} is not installed (scripts/install-deps test installs {package})"
        return None

    def start(self, run):
        return RunningWeston(self.output, os.path.join(run.options.logs,
                                                       f"{run.name}.weston.log"))


class RunningWeston:
    def __init__(self, output, log_path):
        self.runtime = tempfile.mkdtemp(prefix="e2e-wayland-")
        # Weston adds to a log that is there already; the display is read from this run's.
        self.log = log_path
        if os.path.exists(log_path):
            os.remove(log_path)
        width, height = output.split("x")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland",
             "--no-config", f"--socket={WAYLAND_SOCKET}", f"--width={width}",
             f"--height={height}", "--logger-scopes=log,xwm-wm-x11", f"--log={log_path}"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, start_new_session=True)
        self.display = None
        try:
            self.wait_for_xwayland()
            self.viewer_display = self.display
        except Skipped:
            self.stop()
            raise
        log(f"weston runs headless at {output}, Xwayland on {self.display}")

    def environment(self):
        return {"WAYLAND_DISPLAY": WAYLAND_SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "XDG_SESSION_TYPE": "wayland"}

    def log_text(self):
        try:
            with open(self.log, errors="replace") as text:
                return text.read()
        except OSError:
            return ""

    def wait_for_xwayland(self):
        """Waits for weston to name Xwayland's display, then for Xwayland to answer there: weston
        starts Xwayland when the first X client connects."""
        deadline = time.monotonic() + 30
        while self.display is None:
            found = re.search(r"xserver listening on display (:\d+)", self.log_text())
            if found:
                self.display = found.group(1)
            elif time.monotonic() > deadline or self.process.poll() is not None:
                raise Skipped("weston's Xwayland cannot run here: weston did not start with "
                              "Xwayland:\n" + self.log_text()[-2000:])
            else:
                time.sleep(0.1)
        environment = dict(os.environ, DISPLAY=self.display, **self.environment())
        deadline = time.monotonic() + 30
        while subprocess.run(["xdpyinfo"], env=environment, capture_output=True,
                             timeout=30).returncode != 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Skipped(f"weston's Xwayland cannot run here: Xwayland did not answer on "
                              f"{self.display}:\n" + self.log_text()[-2000:])
            time.sleep(0.2)

    def report(self, run):
        # The root window of Xwayland cannot be read, so the window's state is what is shown.
        if run.window is not None:
            log("the viewer's window: " + run.x_client(
                "xprop", "-id", run.window, "_NET_WM_STATE", "WM_STATE", check=False).strip())

    def stop(self):
        terminate_group(self.process, 10)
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

    def missing(self):
        return x11_session.manager_missing(self.manager) if self.manager else None


PLAIN = Session(tree=False, any_window_left=True)
BARE = Session("bare")
OPENBOX = Session("openbox", manager="openbox")
XFWM4 = Session("xfwm4", manager="xfwm4")
MUTTER = Session("mutter", manager="mutter", frame_at_origin=False)
# The X session of a Wayland desktop: Xwayland under weston's own X window manager.
WAYLAND = Session("wayland")
# A Wayland desktop without X (compositors.Sway), where the viewer runs on SDL's Wayland driver.
SWAY = Session("sway")
WINDOW_MANAGERS = (OPENBOX, XFWM4, MUTTER)
DESKTOPS = (BARE,) + WINDOW_MANAGERS
