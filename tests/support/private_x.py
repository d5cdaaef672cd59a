#!/usr/bin/python3
"""Starts and stops the private X servers of the tests, the benchmarks and the end-to-end harness:
Xvfb with one screen, or Xorg on the dummy video driver (tests/e2e/xorg-dummy.conf), whose display
mode really switches. The server announces its display number through -displayfd once it listens,
so a number another server holds only costs a retry.

As a program (the shell scripts):
  private_x.py start [--xorg] [--tcp] [--screen WxHxD] [--displays FIRST-LAST] [--log FILE]
      starts a server that outlives this program and prints "DISPLAY PID", as ":101 4242"; with
      --tcp it listens on TCP as well, and "localhost:101" reaches it there, as ssh -X reaches a
      display
  private_x.py stop PID
      ends a server started so, and returns once it is gone
As a module (the end-to-end harness): Start(...) returns a Server, whose Stop() ends it.

Without --displays (or KORVINTASEL_X_DISPLAYS=FIRST-LAST in the environment, for a machine where
display numbers are handed out) the server picks a free number itself."""

import argparse
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XORG_CONFIG = os.path.join(HERE, "..", "e2e", "xorg-dummy.conf")
SERVER_NAMES = ("Xvfb", "Xorg")


class StartFailed(Exception):
    pass


class Server:
    """A running private X server: its display (":N"), the display a client reaches it by over TCP
    ("localhost:N") when it listens there, and its process."""

    def __init__(self, process, display, tcp=False):
        self.process, self.display = process, display
        self.tcp_display = f"localhost{display}" if tcp and display else None

    def kill(self):
        """Ends the server at once, as a crash would, then removes the lock file and the socket it
        leaves, which would keep its display number from the next server: the lock while it names
        the killed server, the socket unless a server that has taken the number since listens on
        it."""
        if self.process is None:
            return
        self.process.kill()
        self.process.wait()
        remove_lock_of(self.display, self.process.pid)
        self.process = None
        path = f"/tmp/.X11-unix/X{self.display[1:]}"
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(path)
                return
            except ConnectionRefusedError:
                pass
            except OSError:
                return
        try:
            os.remove(path)
        except FileNotFoundError:
            pass

    def stop(self):
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None


def remove_lock_of(display, pid):
    """Removes the display's lock file if it holds that server's process ID."""
    path = f"/tmp/.X{display[1:]}-lock"
    try:
        with open(path) as lock:
            if lock.read().strip() != str(pid):
                return
        os.remove(path)
    except OSError:
        pass


def command(xorg, screen, number, configdir, xorg_log, tcp):
    display = [f":{number}"] if number is not None else []
    listen = ["-listen" if tcp else "-nolisten", "tcp"]
    if not xorg:
        return ["Xvfb"] + display + ["-screen", "0", screen, "-noreset"] + listen
    # Xorg takes an absolute -config path only from root; an empty -configdir keeps the system's
    # configuration snippets away.
    return ["Xorg"] + display + ["-config", os.path.abspath(XORG_CONFIG), "-configdir", configdir,
                                 "-logfile", xorg_log, "-noreset"] + listen


def try_start(xorg, screen, number, log, xorg_log, tcp):
    """One server on number (or on a number of its own choosing when None): a Server once it has
    announced its display, None when it gave up (the number was taken)."""
    configdir = tempfile.mkdtemp(prefix="private-x-conf-") if xorg else None
    if xorg and xorg_log is None:
        # Xorg renames an existing log aside, so it gets a file of its own, gone with the folder.
        xorg_log = os.path.join(configdir, "xorg.log")
    ready, announce = os.pipe()
    with open(log or os.devnull, "w") as output:
        process = subprocess.Popen(
            command(xorg, screen, number, configdir, xorg_log, tcp) +
            ["-displayfd", str(announce)],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
            pass_fds=(announce,))
    os.close(announce)
    announced = b""
    deadline = time.monotonic() + 30
    while not announced.endswith(b"\n") and time.monotonic() < deadline:
        if not select.select([ready], [], [], 0.2)[0]:
            continue
        chunk = os.read(ready, 16)
        if not chunk:
            break
        announced += chunk
    os.close(ready)
    # The server has read its configuration once it listens.
    if configdir is not None:
        shutil.rmtree(configdir, ignore_errors=True)
    taken = announced.strip().decode()
    if not taken.isdigit() or (number is not None and taken != str(number)):
        Server(process, None).stop()
        return None
    return Server(process, f":{taken}", tcp)


def start(xorg=False, screen="1024x768x24", displays=None, log=None, xorg_log=None, seconds=60,
          tcp=False):
    """A new private server on a free number of displays (a range; None lets the server choose),
    listening on TCP too if asked, trying for up to seconds; raises StartFailed."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for number in displays if displays is not None else [None]:
            if number is not None and (os.path.exists(f"/tmp/.X{number}-lock") or
                                       os.path.exists(f"/tmp/.X11-unix/X{number}")):
                continue
            server = try_start(xorg, screen, number, log, xorg_log, tcp)
            if server is not None:
                return server
        time.sleep(0.5)
    where = f" among :{displays[0]} to :{displays[-1]}" if displays else ""
    kind = "Xorg" if xorg else "Xvfb"
    raise StartFailed(f"no {kind} server could be started{where} within {seconds} s" +
                      (f" (see {log})" if log else ""))


def gone(pid):
    """Whether the process has ended: no longer there, or a zombie no one has reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def stop_process(pid):
    """Ends the X server pid (SIGTERM, SIGKILL after 10 s) and waits until it is gone. A pid that is
    no X server is left alone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            program = os.path.basename(cmdline.read().split(b"\0")[0].decode())
    except OSError:
        return
    if program not in SERVER_NAMES:
        print(f"private_x: process {pid} is {program}, not an X server: left alone",
              file=sys.stderr)
        return
    for sent, seconds in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
        try:
            os.kill(pid, sent)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + seconds
        while not gone(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if gone(pid):
            return


def display_range(text):
    first, _, last = text.partition("-")
    return range(int(first), int(last or first) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    start_command = commands.add_parser("start",
                                        help="start a server and print its display and PID")
    start_command.add_argument("--xorg", action="store_true",
                               help="Xorg on the dummy driver, not Xvfb")
    start_command.add_argument("--tcp", action="store_true",
                               help="listen on TCP too, as localhost:N")
    start_command.add_argument("--screen", default="1024x768x24", help="Xvfb's screen, WxHxD")
    start_command.add_argument("--displays", type=display_range,
                               default=display_range(os.environ["KORVINTASEL_X_DISPLAYS"])
                               if os.environ.get("KORVINTASEL_X_DISPLAYS") else None,
                               help="the display numbers to use, FIRST-LAST")
    start_command.add_argument("--log", help="where the server's output goes")
    stop_command = commands.add_parser("stop", help="stop a server that start started")
    stop_command.add_argument("pid", type=int)
    options = parser.parse_args()
    if options.command == "stop":
        stop_process(options.pid)
        return 0
    try:
        server = start(options.xorg, options.screen, options.displays, options.log,
                       tcp=options.tcp)
    except StartFailed as failure:
        print(f"private_x: {failure}", file=sys.stderr)
        return 1
    print(server.display, server.process.pid, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
