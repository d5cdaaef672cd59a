"""The binaries a case runs against: the Linux viewer, and the Windows one under Wine."""

import os

from .common import wait_for
from .processes import children, descendants, stacks, terminate
from .servers import DESKTOPS, OPENBOX, PLAIN, SWAY, WAYLAND


# ---------------------------------------------------------------------------------------------
# The binaries a case runs against: the Linux viewer, started directly, and the Windows one,
# started under Wine through win32/run-exe. Each has its own keys for a box's answers, and the
# sessions it runs in. The Windows program has no POSIX signals.

class Linux:
    name = "linux"
    box_keys = {"yes": "Return", "no": "Escape", "ok": "Return"}
    signals = True
    sessions = (PLAIN, WAYLAND, SWAY) + DESKTOPS
    # Log and screenshot names of its runs start with this.
    prefix = ""

    def missing(self, options):
        return None

    def command(self, options, viewer, display, workdir):
        return [viewer]

    def stop(self, process):
        process.kill()
        process.wait()

    def program_pid(self, process):
        """The process that runs the program: the one started."""
        return process.pid

    def stacks(self, process):
        """The stacks of the live process and of those it started."""
        return [(pid, stacks(pid)) for pid in [process.pid] + descendants(process.pid)]


class Wine:
    name = "win32"
    box_keys = {"yes": "y", "no": "n", "ok": "Return"}
    signals = False
    # Wine's windows are checked on a bare server and under openbox.
    sessions = (PLAIN, OPENBOX)
    prefix = "win32."

    def missing(self, options):
        if not os.path.exists(options.viewer):
            return f"{options.viewer} was not built (MinGW-w64 or Wine could not be installed)"
        return None

    def command(self, options, viewer, display, workdir):
        return [options.wine_runner, display, workdir, viewer]

    def program_pid(self, process):
        """The process that runs the program: the first that run-exe starts (Wine's loader
        becomes the program in the process it starts in)."""
        return wait_for("the program's process under run-exe",
                        lambda: next(iter(children(process.pid)), None), 30)

    def stop(self, process):
        # run-exe ends the Wine processes behind it on SIGTERM, not on SIGKILL.
        terminate(process, 30)

    def stacks(self, process):
        # Under Wine the stacks would be the emulator's.
        return []


LINUX = Linux()
WIN32 = Wine()
BINARIES = {binary.name: binary for binary in (LINUX, WIN32)}
BOTH = ("linux", "win32")
