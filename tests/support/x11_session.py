#!/usr/bin/python3
"""The X session of every test that drives the real viewer: window managers started on a private
server, the shown windows looked up by name, and message boxes answered with key presses as a
person would answer them. The end-to-end harness imports it; the shell scripts call it through
x11_session.sh:
  x11_session.py windows [--tree]              prints "ID NAME" for every shown, named window
  x11_session.py find NAME SECONDS [--tree]    prints the ID of the first shown window of that
                                               name, waiting up to SECONDS (exit 1 without one)
  x11_session.py answer CAPTION KEY SECONDS [--tree]
                                               answers the box of that caption with KEY
  x11_session.py answer-all CAPTION...         answers with Return every box of those captions
                                               that shows, until it is ended
  x11_session.py manager NAME LOG              starts that window manager (openbox, xfwm4,
                                               mutter), which outlives this program, and prints
                                               its PID once it manages the screen
Each works on the display that DISPLAY names. --tree looks at windows at any depth, as under a
window manager, whose frames hold the clients; without it, at the root window's children."""

import argparse
import os
import shutil
import subprocess
import sys
import time

# The property that marks a box that is being answered.
BOX_MARK = "_E2E_ANSWERED_BOX"

# How each window manager is started, and the root window property that it sets once its start-up
# is over (a manager that has taken over names itself in _NET_SUPPORTING_WM_CHECK first; openbox
# makes that window again during its start-up and sets _OB_VERSION when it is done).
MANAGERS = {
    "openbox": (["openbox", "--sm-disable"], "_OB_VERSION"),
    "xfwm4": (["xfwm4", "--compositor=off", "--sm-client-disable"], None),
    "mutter": (["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"], None),
}


class Failed(Exception):
    """A wait that ran out, or an X client that failed."""


def wait_for(what, probe, seconds, pause=0.1):
    """Calls probe until it returns something true, and returns that; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"timed out after {seconds} s waiting for {what}")
        time.sleep(pause)


class Display:
    """An X display and the environment its clients run in; close_request is the program that
    sends a window the close request of a manager's close button (WM_DELETE_WINDOW)."""

    def __init__(self, display, environment=None, close_request=None):
        self.display = display
        self.environment = dict(os.environ if environment is None else environment,
                                DISPLAY=display)
        self.close_request = close_request

    def x_client(self, *command, check=True):
        """Runs an X client to its end and returns its output; fails on an error unless check is
        off."""
        result = subprocess.run(command, env=self.environment, capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise Failed(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def listing(self, tree=False):
        """xwininfo's lines of the windows to look among. The tree is walked one query at a time,
        and xwininfo gives up when a window goes between two of them, as boxes and frames do: it
        is asked again then."""
        if not tree:
            return self.x_client("xwininfo", "-root", "-children")
        for _ in range(10):
            result = subprocess.run(["xwininfo", "-root", "-tree"], env=self.environment,
                                    capture_output=True, text=True, timeout=30)
            if result.returncode == 0:
                return result.stdout
            time.sleep(0.05)
        raise Failed(f"xwininfo -root -tree failed: {result.stderr.strip()}")

    def windows(self, tree=False):
        """The windows of the listing that are shown and carry a name: (id, name) pairs. Names
        are read from xwininfo, since xdotool's search misses the names SDL stores as UTF-8."""
        windows = []
        for line in self.listing(tree).splitlines():
            window, _, rest = line.strip().partition(" ")
            if not window.startswith("0x") or not rest.startswith('"'):
                continue
            name = rest.split('"')[1]
            if "IsViewable" in self.x_client("xwininfo", "-id", window, check=False):
                windows.append((window, name))
        return windows

    def find(self, name, besides=(), tree=False):
        """The first shown window of that name that is none of besides, or None."""
        return next((window for window, shown in self.windows(tree)
                     if shown == name and window not in besides), None)

    def geometry(self, window):
        """The window's place on the screen and its size: x, y, width, height."""
        info = {}
        for line in self.x_client("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def screen_size(self):
        """The screen's size as xrandr reports it, "WxH"."""
        for line in self.x_client("xrandr", "--current").splitlines():
            if "current" in line:
                size = line.split("current", 1)[1].split(",")[0].split("x")
                return f"{int(size[0])}x{int(size[1])}"
        raise Failed("xrandr reports no current screen size")

    def grab(self, window):
        """The window as it shows now: a binary PPM."""
        result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                                env=self.environment, capture_output=True, timeout=30)
        if result.returncode != 0:
            raise Failed(f"no screenshot of window {window}: {result.stderr.decode().strip()}")
        return result.stdout

    def close(self, window):
        self.x_client(self.close_request, window)

    def focused(self):
        """The window that has the keyboard focus, as a number, or None."""
        focused = self.x_client("xdotool", "getwindowfocus", check=False).strip()
        return int(focused) if focused.isdigit() else None

    def hold(self, key, seconds):
        self.x_client("xdotool", "keydown", key)
        time.sleep(seconds)
        self.x_client("xdotool", "keyup", key)

    def press(self, key, window=None):
        """Presses a key for as long as a person does, in window when one is given. The viewer
        looks at its keys once per frame and only once no message is pending, so a press and
        release that both arrive within one frame go unseen, as they would on any platform."""
        if window is not None:
            self.x_client("xdotool", "windowfocus", "--sync", window)
        self.hold(key, 0.3)

    def mark(self, window):
        """Sets a property of the tests' own on the window. X hands the ID of a destroyed window
        to the next window its client slot makes, often the next box at once, but a property stays
        with the window it was set on."""
        self.x_client("xprop", "-id", window, "-f", BOX_MARK, "8s", "-set", BOX_MARK, "answered")

    def shown_and_marked(self, window, tree=False):
        if window not in dict(self.windows(tree)):
            return False
        return "=" in self.x_client("xprop", "-id", window, BOX_MARK, check=False)

    def answer_box(self, caption, key, seconds=60, tree=False, alive=lambda: True, settle=3):
        """Waits up to seconds for the box of that caption and answers it with key. A box that
        has not yet selected its input when the key arrives misses it; a person would press
        again, once the box has had settle seconds to go. It has gone once no shown window
        carries the mark set on it. alive says whether the box's program still runs, which is
        worth pressing again for."""
        box = wait_for(f'the "{caption}" box', lambda: self.find(caption, tree=tree), seconds)
        self.mark(box)
        log(f'"{caption}" box shows; answering with {key}')
        for _ in range(5):
            self.press(key, box)
            try:
                wait_for(f'the "{caption}" box to go',
                         lambda: not self.shown_and_marked(box, tree), settle)
                return
            except Failed:
                if not alive():
                    raise
        raise Failed(f'the "{caption}" box did not take the {key} key')

    def answer_every_box(self, captions):
        """Answers with Return every box of those captions that shows, for ever, so that no box
        blocks a run that does not look at its boxes."""
        while True:
            for window, name in self.windows():
                if name in captions:
                    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"],
                                   env=self.environment, capture_output=True, timeout=30)
            time.sleep(0.1)


# Where Log writes: the harness's output; nowhere under a shell script, whose output is its own.
log_stream = sys.stdout


def log(text):
    if log_stream is not None:
        print(f"[{time.strftime('%H:%M:%S')}] {text}", file=log_stream, flush=True)


def manager_missing(name):
    """Why that window manager cannot run here, or None."""
    if not shutil.which(name):
        return f"{name} is not installed (scripts/install-deps test installs it)"
    return None


def start_manager(display, name, log_path):
    """Starts that window manager on display (in a process group of its own, output to the file
    log) and returns its process once it manages the screen."""
    command, ready = MANAGERS[name]
    with open(log_path, "w") as output:
        manager = subprocess.Popen(command, env=display.environment, stdin=subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True)

    def manages():
        if "window id" not in display.x_client("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                               check=False):
            return False
        return ready is None or "=" in display.x_client("xprop", "-root", ready, check=False)

    try:
        wait_for(f"{name} to manage the screen", manages, 30)
    except Failed:
        stop_manager(manager)
        raise
    log(f"{name} manages {display.display}")
    return manager


def stop_manager(manager):
    """Ends a manager StartManager started, with every process of its group."""
    if manager.poll() is None:
        try:
            os.killpg(manager.pid, 15)
            manager.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(manager.pid, 9)
            manager.wait()
        except ProcessLookupError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    windows = commands.add_parser("windows", help="list the shown, named windows")
    windows.add_argument("--tree", action="store_true")
    find = commands.add_parser("find", help="wait for a window of that name")
    find.add_argument("name")
    find.add_argument("seconds", type=float)
    find.add_argument("--tree", action="store_true")
    answer = commands.add_parser("answer", help="answer a box with a key")
    answer.add_argument("caption")
    answer.add_argument("key")
    answer.add_argument("seconds", type=float)
    answer.add_argument("--tree", action="store_true")
    every = commands.add_parser("answer-all", help="answer every box of the captions, for ever")
    every.add_argument("captions", nargs="+")
    manager = commands.add_parser("manager", help="start a window manager")
    manager.add_argument("name", choices=MANAGERS)
    manager.add_argument("log")
    options = parser.parse_args()
    if "DISPLAY" not in os.environ:
        print("x11_session: DISPLAY is not set", file=sys.stderr)
        return 2
    global log_stream
    log_stream = None
    display = Display(os.environ["DISPLAY"])
    try:
        if options.command == "windows":
            for window, name in display.windows(options.tree):
                print(window, name)
        elif options.command == "find":
            print(wait_for(f'a window named "{options.name}"',
                           lambda: display.find(options.name, tree=options.tree),
                           options.seconds, pause=0.02))
        elif options.command == "answer":
            # A program slow enough to be given long for its box is given long to take it away.
            display.answer_box(options.caption, options.key, options.seconds, options.tree,
                               settle=max(3, options.seconds / 10))
        elif options.command == "answer-all":
            display.answer_every_box(options.captions)
        else:
            print(start_manager(display, options.name, options.log).pid)
    except (Failed, subprocess.SubprocessError, OSError) as failure:
        print(f"x11_session: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
