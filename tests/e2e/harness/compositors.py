"""The Wayland desktop a case runs on where no X server is: a headless sway, and the desktop it
gives the steps, told by sway's IPC (the windows, their focus, their idle inhibitors), grim
(screenshots), wtype (keys) and, where asked for, wayvnc (the keys that answer zenity's boxes,
and a pointer)."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile

from .common import Skipped, fail, log, wait_for
from .processes import terminate_group
from .remote_input import RemoteInput
from .servers import start_private_server

SWAY_CONFIG = """xwayland disable
default_border none
# A Wayland client cannot place or size its window, the compositor does: the viewer's windowed
# window floats, so that it keeps the client area it asks for instead of filling a tile.
for_window [app_id="korvintasel"] floating enable
"""
# sway refuses to run as root: as root, it runs as this user, on a runtime folder it owns.
SWAY_USER = "nobody"
OUTPUT = "HEADLESS-1"


class Sway:
    """A headless sway without Xwayland, its output in the mode WIDTHxHEIGHT; with a keyboard
    and a pointer of wayvnc's from the start where remote_input is set; with a private Xvfb
    beside it, named to the viewer in DISPLAY, where x_beside is set."""

    def __init__(self, output, remote_input=False, x_beside=False):
        self.output = output
        self.remote_input = remote_input
        self.x_beside = x_beside

    def missing(self):
        programs = ("sway", "swaymsg", "grim", "wtype") + (("wayvnc",) if self.remote_input
                                                           else ())
        for program in programs:
            if not shutil.which(program):
                return (f"{program} is not installed (scripts/install-deps test installs "
                        "sway, grim, wtype and wayvnc)")
        return None

    def start(self, run):
        sway = RunningSway(self.output, os.path.join(run.options.logs, f"{run.name}.sway.log"),
                           self.remote_input)
        if self.x_beside:
            try:
                sway.x_server = start_private_server(run, xorg=False, screen="1024x768x24")
            except Exception:
                sway.stop()
                raise
            sway.viewer_display = sway.x_server.display
        return sway


class RunningSway:
    display = None
    viewer_display = None
    x_server = None

    def __init__(self, output, log_path, remote_input=False):
        # Inside the test's scratch folder (TMPDIR), which the guard removes however it ends.
        self.runtime = tempfile.mkdtemp(prefix="e2e-sway-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as written:
            written.write(SWAY_CONFIG)
        command = ["sway", "--config", config]
        if os.geteuid() == 0:
            user = pwd.getpwnam(SWAY_USER)
            os.chmod(os.path.dirname(self.runtime), 0o755)
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            os.chmod(config, 0o644)
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                       "--clear-groups"] + command
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
                       "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                       "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        with open(log_path, "w") as sway_log:
            self.process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=sway_log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.log = log_path
        try:
            self.socket = wait_for("sway's Wayland socket", lambda: self.named("wayland-"), 30)
            self.ipc = wait_for("sway's IPC socket", lambda: self.named("sway-ipc."), 30)
        except Exception:
            self.stop()
            raise Skipped("sway cannot run here: " + self.log_tail())
        self.desktop = SwayDesktop(self)
        self.remote_input = None
        try:
            self.desktop.set_mode(output)
            if remote_input:
                self.remote_input = RemoteInput(self.desktop.environment, self.runtime,
                                                log_path.replace(".sway.log", ".wayvnc.log"))
        except Exception:
            self.stop()
            raise
        log(f"sway runs headless at {output} on {self.socket}")

    def named(self, prefix):
        if self.process.poll() is not None:
            fail(f"sway ended with {self.process.returncode}: {self.log_tail()}")
        return next((name for name in os.listdir(self.runtime) if name.startswith(prefix)
                     and not name.endswith(".lock")), None)

    def log_tail(self):
        with open(self.log, errors="replace") as text:
            return text.read()[-2000:]

    def environment(self):
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime,
                "SWAYSOCK": os.path.join(self.runtime, self.ipc), "XDG_SESSION_TYPE": "wayland"}

    def report(self, run):
        log("sway's windows: " + json.dumps(self.desktop.views()))

    def stop(self):
        if self.x_server is not None:
            self.x_server.stop()
        if self.remote_input is not None:
            self.remote_input.stop()
        terminate_group(self.process, 10)
        shutil.rmtree(self.runtime, ignore_errors=True)


class SwayDesktop:
    """What the steps ask of a desktop, on sway: the windows are sway's views (their IDs in hex,
    as X windows are named), the focus is sway's, screenshots are grim's, keys wtype's."""

    wayland = True
    # zenity's boxes take the focused button's answer from Return, and start with the focus on
    # the first button (Yes or OK); Tab moves it to No. Escape closes them, which the viewer
    # takes as its Escape answer.
    box_keys = {"yes": ("Return",), "no": ("Tab", "Return"), "ok": ("Return",),
                "escape": ("Escape",)}

    def __init__(self, sway):
        self.sway = sway
        self.environment = {name: value for name, value in os.environ.items()
                            if name != "DISPLAY"}
        self.environment.update(sway.environment())

    def swaymsg(self, *arguments, check=True):
        result = subprocess.run(["swaymsg", "--raw"] + list(arguments), env=self.environment,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            fail(f"swaymsg {' '.join(arguments)}: {result.stdout.strip()} "
                 f"{result.stderr.strip()}")
        return result.stdout

    def set_mode(self, mode):
        self.swaymsg("output", OUTPUT, "mode", mode)
        wait_for(f"sway's output in {mode}", lambda: self.screen_size() == mode, 10)

    def views(self):
        """Every window sway shows, as its tree's nodes."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def view(self, window):
        return next((node for node in self.views() if hex(node["id"]) == window), None)

    def windows(self, tree=True):
        return [(hex(node["id"]), node.get("name")) for node in self.views()]

    def find(self, name, besides=(), tree=True):
        return next((window for window, title in self.windows()
                     if title == name and window not in besides), None)

    def focused(self):
        return next((node["id"] for node in self.views() if node.get("focused")), None)

    def geometry(self, window):
        node = self.view(window)
        if node is None:
            fail(f"no window {window} on sway")
        rect = node["rect"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def screen_size(self):
        for output in json.loads(self.swaymsg("-t", "get_outputs")):
            if output["name"] == OUTPUT:
                mode = output["current_mode"]
                return f"{mode['width']}x{mode['height']}"
        fail(f"sway has no output {OUTPUT}")

    def grab(self, window):
        """The window's area of the output as grim takes it: a binary PPM."""
        x, y, width, height = self.geometry(window)
        result = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"],
                                env=self.environment, capture_output=True, timeout=30)
        if result.returncode != 0:
            fail(f"no screenshot of window {window}: {result.stderr.decode().strip()}")
        return result.stdout

    def close(self, window):
        """The compositor's close request to the window."""
        self.swaymsg(f"[con_id={int(window, 16)}]", "kill")

    def press(self, key, window=None):
        self.hold(key, 0.05)

    def hold(self, key, seconds):
        """A key pressed and let go after seconds. wtype's virtual keyboard takes a moment to
        reach the windows: a key typed before that is lost, so it waits first."""
        self.wtype("-P", key, "-s", str(int(seconds * 1000)), "-p", key)

    def wtype(self, *arguments):
        subprocess.run(["wtype", "-s", "200"] + list(arguments), env=self.environment,
                       check=True, timeout=60)

    def answer_box(self, caption, keys, seconds=60, tree=False, alive=lambda: True):
        """Waits up to seconds for the box of that caption to show with the keyboard focus, and
        answers it with those keys of wayvnc's keyboard."""
        if self.sway.remote_input is None:
            fail("the boxes are answered through wayvnc, which this sway was started without")
        box = wait_for(f'the "{caption}" box', lambda: self.find(caption), seconds)
        wait_for(f'the keyboard focus on the "{caption}" box',
                 lambda: self.focused() == int(box, 16), 10)
        log(f'"{caption}" box shows; answering with {" ".join(keys)}')
        for key in keys:
            self.sway.remote_input.tap(key)
        wait_for(f'the "{caption}" box to go', lambda: self.view(box) is None, 10)

    def point_at(self, window):
        """wayvnc's pointer moved into the middle of the window."""
        x, y, width, height = self.geometry(window)
        self.sway.remote_input.point(x + width // 2, y + height // 2)

    def fullscreen(self, window):
        node = self.view(window)
        return node is not None and node.get("fullscreen_mode") == 1

    def inhibits_idle(self, window):
        node = self.view(window)
        return node is not None and node.get("inhibit_idle") is True
