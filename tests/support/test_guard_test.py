#!/usr/bin/python3
"""The test guard (test_guard.py) on small shell tests, a table of cases: the exit status it hands
to CTest however the test ends (a crash's signal must fail it), what it does with a leftover
process that the test stopped (it must end by its own clean-up, not at the SIGKILL), and the
guard killed while the test runs, process by process as CTest does at a time limit or as a whole
process group (Ctrl+C in a terminal, a CI job ended as a group): the test's leftover server and
its scratch folder must go.

  test_guard_test.py GUARD"""

import os
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

# How long the guard may take to end a test and everything left of it, well beyond its grace
# period before the SIGKILL.
LIMIT_SECONDS = 30


@dataclass
class Case:
    """One way a guarded test ends. script: the test, a shell script run with the case's folder
    as $1 (outside the guard's scratch folder); ended_by: 'itself', or how the guard is killed
    once the test has written $1/running: 'tree' (SIGKILL to the guard and every process below
    it), 'group-kill' (SIGKILL to the guard's process group), 'group-interrupt' (SIGINT to it);
    status: the guard's exit status (None once it is killed); cleaned: a file the test's leftover
    process writes in its own clean-up, which must be there afterwards."""
    script: str
    ended_by: str = "itself"
    status: int = None
    cleaned: str = None


# A process that outlives the test in a session of its own, as an X server or wineserver does:
# on SIGTERM it writes $1/cleaned and ends; its PID goes to $1/leftover.
LEFTOVER = """setsid sh -c 'trap "touch $1/cleaned; exit 0" TERM; echo $$ >$1/leftover.new
mv $1/leftover.new $1/leftover; while :; do sleep 1; done' sh "$1" &
until [ -s "$1/leftover" ]; do sleep 0.01; done
"""
# The test then runs until the guard is killed.
HANGS = "touch $1/running; while :; do sleep 1; done\n"

CASES = {
    "passes": Case("exit 0", status=0),
    "fails": Case("exit 3", status=3),
    "skipped": Case("exit 77", status=77),
    "killed-by-sigkill": Case("kill -KILL $$", status=128 + signal.SIGKILL),
    "crashed-by-sigsegv": Case("kill -SEGV $$", status=128 + signal.SIGSEGV),
    "aborted": Case("kill -ABRT $$", status=128 + signal.SIGABRT),
    "ended-by-sigterm": Case("kill -TERM $$", status=128 + signal.SIGTERM),
    "leaves-a-process": Case(LEFTOVER + "exit 0", status=0, cleaned="cleaned"),
    "leaves-a-stopped-process": Case(LEFTOVER + 'kill -STOP "$(cat $1/leftover)"; exit 0',
                                     status=0, cleaned="cleaned"),
    "guard-tree-killed": Case(LEFTOVER + HANGS, ended_by="tree", cleaned="cleaned"),
    "guard-group-killed": Case(LEFTOVER + HANGS, ended_by="group-kill", cleaned="cleaned"),
    "guard-group-interrupted": Case(LEFTOVER + HANGS, ended_by="group-interrupt",
                                    cleaned="cleaned"),
}


def tree(pid):
    """pid and every process below it."""
    found = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                for child in listing.read().split():
                    found += tree(int(child))
    except OSError:
        pass
    return found


def alive(pid):
    """Whether pid runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(what, check):
    """Waits until check() holds, up to the limit; returns whether it did."""
    deadline = time.monotonic() + LIMIT_SECONDS
    while not check():
        if time.monotonic() > deadline:
            print(f"  not within {LIMIT_SECONDS} s: {what}")
            return False
        time.sleep(0.02)
    return True


def folder_gone(root):
    """Whether the guard's scratch root holds no folder."""
    return not os.path.isdir(root) or not os.listdir(root)


def kill_guard(guard, how):
    """Kills the running guard as the case says."""
    if how == "tree":
        for pid in tree(guard.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    else:
        os.killpg(guard.pid, signal.SIGKILL if how == "group-kill" else signal.SIGINT)


def run_case(guard_script, name, case, folder):
    """Runs the case; returns the faults found, and kills whatever the guard left."""
    faults = []
    root = os.path.join(folder, "scratch")
    test = os.path.join(folder, "test.sh")
    with open(test, "w") as script:
        script.write(case.script + "\n")
    # The guard leads a process group of its own, standing for CTest's.
    guard = subprocess.Popen([sys.executable, guard_script, root, "sh", test, folder],
                             start_new_session=True)
    leftover_file = os.path.join(folder, "leftover")
    try:
        if case.ended_by != "itself":
            if not wait_for("the test runs", lambda: os.path.exists(
                    os.path.join(folder, "running"))):
                return ["the test did not start"]
            kill_guard(guard, case.ended_by)
        status = guard.wait(timeout=LIMIT_SECONDS)
        expected = case.status if case.ended_by == "itself" else -signal.SIGKILL
        if case.ended_by == "group-interrupt":
            expected = -signal.SIGINT
        if status != expected:
            faults.append(f"the guard exited with {status}, not {expected}")
        if os.path.exists(leftover_file):
            with open(leftover_file) as pid_file:
                leftover = int(pid_file.read())
            if not wait_for("the leftover process ends", lambda: not alive(leftover)):
                faults.append("the test's leftover process is still running")
                os.kill(leftover, signal.SIGKILL)
        # Once a leftover has outlived the limit, nobody is left to remove the folder.
        if not (wait_for("the scratch folder goes", lambda: folder_gone(root))
                if not faults else folder_gone(root)):
            faults.append(f"the scratch folder is left: {os.listdir(root)}")
        if case.cleaned and not os.path.exists(os.path.join(folder, case.cleaned)):
            faults.append("the leftover process did not clear up: it was killed, not ended")
    except subprocess.TimeoutExpired:
        faults.append(f"the guard did not end within {LIMIT_SECONDS} s")
    finally:
        for pid in tree(guard.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        guard.wait()
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = []
    for name, case in CASES.items():
        with tempfile.TemporaryDirectory() as folder:
            faults = run_case(sys.argv[1], name, case, folder)
        print(f"{name}: {'; '.join(faults) if faults else 'as expected'}", flush=True)
        if faults:
            failed.append(name)
    if failed:
        print(f"failed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
