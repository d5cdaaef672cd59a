#!/usr/bin/python3
"""Starts a Windows shortcut (.lnk) under Wine as the Start menu does, through the shell's
ShellExecute (`wine start`), in the prefix $WINEPREFIX on a given X display, and exits with the
exit code of the program it started. The end-to-end harness calls it as its Wine runner.

Wine's `start /wait` does not wait for a shortcut's program: it ends at once, and the program
runs on as an orphan. This runner makes itself the subreaper of what it starts, so the orphaned
program becomes its child, whose exit status it then waits for. It starts from an empty folder,
so that the program finds its pictures only where the shortcut's working folder says.

Usage: start_shortcut.py DISPLAY WORKDIR SHORTCUT   (WORKDIR, the harness's, is not used)
Exit codes: the program's, 125 when Wine cannot run or the program does not start."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
PROGRAM = "korvintasel.exe"
START_LIMIT = 60


def children():
    """This process's children, with the orphans it adopted: {pid: command line}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().decode(errors="replace")
        except (OSError, IndexError, ValueError):
            continue
        if parent == os.getpid():
            found[int(entry)] = command
    return found


def wait_for_program():
    """The program's exit code, once the orphaned program has started and ended."""
    deadline = time.monotonic() + START_LIMIT
    while time.monotonic() < deadline:
        programs = [pid for pid, command in children().items()
                    if PROGRAM in command.lower()]
        if programs:
            _, status = os.waitpid(programs[0], 0)
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.1)
    print(f"start_shortcut.py: {PROGRAM} did not start within {START_LIMIT} s", file=sys.stderr)
    return 125


def end_prefix():
    """Ends every process of the prefix, and the helpers that Wine's processes left to this one
    (a session bus that a library started), and reaps them all."""
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
    for pid in children():
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while children() and time.monotonic() < deadline:
        try:
            os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        time.sleep(0.05)
    for pid in children():
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def main():
    if len(sys.argv) != 4 or "WINEPREFIX" not in os.environ:
        print("usage: WINEPREFIX=PREFIX start_shortcut.py DISPLAY WORKDIR SHORTCUT",
              file=sys.stderr)
        return 2
    if shutil.which("wine") is None:
        print("start_shortcut.py: wine is not installed", file=sys.stderr)
        return 125
    os.environ["DISPLAY"] = sys.argv[1]
    shortcut = os.path.realpath(sys.argv[3])
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))
    empty = tempfile.mkdtemp()
    try:
        started = subprocess.run(["wine", "start", "/wait", "/unix", shortcut], cwd=empty)
        if started.returncode != 0:
            print(f"start_shortcut.py: wine start ended with {started.returncode}",
                  file=sys.stderr)
            return 125
        return wait_for_program()
    finally:
        end_prefix()
        shutil.rmtree(empty, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
