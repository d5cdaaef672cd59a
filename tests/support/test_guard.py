#!/usr/bin/python3
"""Runs one test so that nothing of it outlives it, however it ends: every CTest test runs through
this program.

  test_guard.py SCRATCH_ROOT COMMAND [ARGUMENT...]

The test gets a scratch folder of its own under SCRATCH_ROOT as its TMPDIR, and its processes
carry that folder's path in KORVINTASEL_TEST_GUARD. At a test's time limit CTest kills the
program it started and every process below it with SIGKILL, but not those that have left the
tree (a server started in the background, Wine's wineserver), nor the scratch folder. So this
program (the one CTest starts) only waits for a keeper, which runs the test outside its tree, in
a session of its own: a child subreaper, so that every process the test leaves becomes its
child. The keeper learns of this program's death from a pipe that closes with it. Once the test
has ended, or this program has died, the keeper ends every process that is left (SIGTERM, then
SIGKILL after a grace period), removes the scratch folder and hands the test's exit status to
this program, which exits with it."""

import ctypes
import os
import select
import shutil
import signal
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
MARK = "KORVINTASEL_TEST_GUARD"
# How long the processes left get to end on SIGTERM (an X server, Wine clearing up its prefix).
GRACE_SECONDS = 10

libc = ctypes.CDLL(None, use_errno=True)


def descendants(pid="self"):
    """The processes below this one (or pid), from /proc."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                children = [int(child) for child in listing.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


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
    """Ends every process left below the keeper: SIGTERM (and SIGCONT) once as it is found,
    SIGKILL when it is still there after the grace period; returns the names of those it found
    once none is left. A process told again while it clears up (a shell running its exit trap)
    could stop half-way, so each is told once; all are told, since a parent that ignores
    SIGTERM (a Wine process once its wineserver is gone) would keep its own until the end of the
    grace period."""
    found = {}
    names = set()
    while True:
        reap()
        left = descendants()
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


def note(text):
    """A line on standard error, which CTest may have closed once the guard has died."""
    try:
        print(f"test_guard: {text}", file=sys.stderr)
    except OSError:
        pass


def run_test(scratch, command, lifeline):
    """Starts the test and returns its exit code once it ends, or None once the lifeline has
    closed (the guard has died) while it runs."""
    test = os.fork()
    if test == 0:
        try:
            # Python ignores these; the test starts with the actions a shell would give it.
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            os.environ.update(TMPDIR=scratch, **{MARK: scratch})
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    while True:
        ended, status = os.waitpid(test, os.WNOHANG)
        if ended == test:
            return exit_code(status)
        if select.select([lifeline], [], [], 0.1)[0]:
            return None


def keep(scratch, command, lifeline, report):
    """The keeper: runs the test, then clears up after it; never returns."""
    os.setsid()
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1)
    status = run_test(scratch, command, lifeline)
    left = end_what_is_left()
    if status is None:
        note(f"the test was stopped; ended {', '.join(left)}")
    elif left:
        note(f"ended what the test left running: {', '.join(left)}")
    shutil.rmtree(scratch, ignore_errors=True)
    try:
        os.write(report, str(status).encode())
    except OSError:
        pass
    os._exit(0)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, command = sys.argv[1], sys.argv[2:]
    os.makedirs(root, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=root)
    # The keeper reads the lifeline's end of a pipe whose other end only this program holds,
    # and writes the test's exit code to the report.
    lifeline, lifeline_end = os.pipe()
    report_end, report = os.pipe()
    middle = os.fork()
    if middle == 0:
        # The keeper's parent ends at once, so that the keeper leaves this program's tree.
        if os.fork() == 0:
            os.close(lifeline_end)
            os.close(report_end)
            keep(scratch, command, lifeline, report)
        os._exit(0)
    os.waitpid(middle, 0)
    os.close(lifeline)
    os.close(report)
    # Stopped, this program dies, and the keeper hears of it through the lifeline.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)
    written = b""
    while chunk := os.read(report_end, 16):
        written += chunk
    return int(written) if written.strip().isdigit() else 1


if __name__ == "__main__":
    sys.exit(main())
