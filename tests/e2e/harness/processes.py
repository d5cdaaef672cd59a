"""The processes of a run: ending one, those it started, the stacks of a live one, and those
left in a case's working directory."""

import os
import signal
import subprocess


def terminate(process, seconds):
    """Ends a process with SIGTERM, or with SIGKILL when it is still there after seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def terminate_group(process, seconds):
    """Ends the process group that process leads (a compositor with its clients), as terminate
    ends one process."""
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def children(pid):
    """The processes that pid started, from /proc."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listed:
                found += [int(child) for child in listed.read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    """The processes started by pid and by them, from /proc."""
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def stacks(pid):
    """Every thread's stack of a live process, for a viewer that hangs."""
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"no stacks: {error}"
    frames = [line for line in result.stdout.splitlines() if line.startswith(("#", "Thread"))]
    return "\n".join(frames)


def processes_left(run):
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
