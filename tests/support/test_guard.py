#!/usr/bin/python3
"""Runs one test so that nothing of it outlives it, however it ends: every CTest test runs through
this program.

  test_guard.py SCRATCH_ROOT COMMAND [ARGUMENT...]

The test gets a scratch folder of its own under SCRATCH_ROOT as its TMPDIR, and its processes
carry that folder's path in KORVINTASEL_TEST_GUARD. This program (the one CTest starts, and kills
with SIGKILL at the test's time limit) only waits for a keeper process, which runs the test. The
keeper is a child subreaper, so that every process the test leaves becomes its child, and it gets
SIGTERM when this program dies. Once the test has ended, or this program has died, the keeper
ends every process that is left (SIGTERM, then SIGKILL after a grace period), removes the
scratch folder and exits with the test's status, which this program passes on."""

import ctypes
import os
import shutil
import signal
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
MARK = "KORVINTASEL_TEST_GUARD"
# How long the processes left get to end on SIGTERM (an X server, Wine cleaning up its prefix).
GRACE_SECONDS = 10

libc = ctypes.CDLL(None, use_errno=True)


def children():
    """The processes whose parent is this one."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as listing:
                found += [int(pid) for pid in listing.read().split()]
        except OSError:
            pass
    return found


class Stopped(Exception):
    """The keeper got SIGTERM: this program died, or the test is to end."""


def raise_stopped(number, frame):
    raise Stopped()


def exit_code(status):
    """A wait status as a shell gives it: the exit code, or 128 and the signal's number."""
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


def reap():
    """Collects every child that has ended."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] != 0:
            pass
    except ChildProcessError:
        pass


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return str(pid)


def end_what_is_left():
    """Ends every process left under the keeper: SIGTERM (and SIGCONT) once as it is found,
    SIGKILL when it is still there after the grace period; returns the names of those it found
    once none is left. A process told again while it clears up (a shell running its exit trap)
    could stop half-way, so each is told once."""
    found = {}
    names = set()
    while True:
        reap()
        left = children()
        if not left:
            return sorted(names)
        now = time.monotonic()
        for pid in left:
            try:
                if pid not in found:
                    found[pid] = now
                    names.add(name_of(pid))
                    os.kill(pid, signal.SIGTERM)
                    # A stopped process hears of the SIGTERM only once it goes on.
                    os.kill(pid, signal.SIGCONT)
                elif now - found[pid] > GRACE_SECONDS:
                    os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def run_test(scratch, command):
    """Starts the test and returns its exit code once it ends; raises Stopped on SIGTERM."""
    test = os.fork()
    if test == 0:
        try:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            os.environ.update(TMPDIR=scratch, **{MARK: scratch})
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    return exit_code(os.waitpid(test, 0)[1])


def keep(guard, scratch, command):
    """The keeper: runs the test, then clears up after it; never returns."""
    signal.signal(signal.SIGTERM, raise_stopped)
    stopped = False
    status = 128 + signal.SIGTERM
    try:
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1)
        if os.getppid() != guard:
            raise Stopped()
        status = run_test(scratch, command)
    except Stopped:
        stopped = True
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    left = end_what_is_left()
    if stopped:
        print(f"test_guard: stopped; ended {', '.join(left) or 'nothing'}", file=sys.stderr)
    elif left:
        print(f"test_guard: ended what the test left running: {', '.join(left)}",
              file=sys.stderr)
    shutil.rmtree(scratch, ignore_errors=True)
    os._exit(status)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, command = sys.argv[1], sys.argv[2:]
    os.makedirs(root, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=root)
    guard = os.getpid()
    keeper = os.fork()
    if keeper == 0:
        keep(guard, scratch, command)
    # A stop that the keeper hears of through this program's death.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)
    _, how = os.waitpid(keeper, 0)
    return exit_code(how)


if __name__ == "__main__":
    sys.exit(main())
