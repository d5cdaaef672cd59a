"""The end-to-end harness of the real viewer. A case is one row of a table: the X server it runs on,
the images in its working directory, its steps in order, the exit status the viewer must end
with, the sessions it runs in, the binaries it runs against and the viewer's environment. Each
case starts its own server (and the session's window manager on it), runs the viewer in a fresh
working directory, plays the steps, then checks the viewer's exit status and that nothing of it
is left on the screen. Screenshots of every checked state are kept for a person to look at.

A case file (e2e.py, desktops.py, ...) holds a table of Case rows and any steps of its own,
registered with @step, and calls main(table): `--list` prints the table's test names for the
binary given (`--list -v` each case with its steps' one-line descriptions; `--driver softpipe`
the tests on softpipe), and a test name runs that test. The names are CASE, SESSION.CASE for a
case in a named session, and DRIVER.CASE for a case on a driver other than llvmpipe.

A new case is one row: Case(server=..., steps=[...]) and, where they differ from the defaults,
images, exit, sessions (PLAIN, BARE, OPENBOX, XFWM4, MUTTER, WAYLAND, SWAY), binaries ("linux",
"win32"), drivers (LLVMPIPE, SOFTPIPE) and environment. A new step is a function of the run and
the step's arguments, registered under its name with @step(name), whose docstring's first line
says what it does; after_end=True lets it come once the viewer has ended.

The package's files: common (what all share), servers (servers and sessions), compositors (the
Wayland desktop without X), binaries,
processes, pictures, drivers (the OpenGL drivers, and their pictures held against llvmpipe's),
registry (the steps' registry), run (Case and Run), steps_boxes, steps_viewer, steps_keys and
steps_pictures (the steps every table can use, by topic) and command_line (main)."""

from .binaries import BINARIES, BOTH, LINUX, WIN32
from .command_line import main
from .common import (BOX_CAPTIONS, DARK_BLUE, IMAGE_FILES, SKIPPED, VIEWER_TITLE, CaseFailed,
                     Skipped, fail, log, wait_for)
from .drivers import DRIVERS, LLVMPIPE, SOFTPIPE
from .pictures import (DIFFERENT_FROM, SAME_WITHIN, agrees, compare, mean_difference, near,
                       pixel, read_ppm)
from .processes import descendants, processes_left, stacks, terminate
from .registry import STEPS, step
from .run import Case, Run
from .compositors import Sway
from .servers import (BARE, DESKTOPS, MUTTER, OPENBOX, PLAIN, SWAY, WAYLAND, WINDOW_MANAGERS,
                      XFWM4, NoDisplay, Session, Weston, XorgDummy, Xvfb)
from . import steps_boxes, steps_keys, steps_pictures, steps_viewer
from .steps_boxes import unanswered_box
from .steps_viewer import check_geometry

__all__ = [
    "BINARIES", "BOTH", "LINUX", "WIN32", "main", "DRIVERS", "LLVMPIPE", "SOFTPIPE", "BOX_CAPTIONS",
    "DARK_BLUE", "IMAGE_FILES", "SKIPPED", "VIEWER_TITLE", "CaseFailed", "Skipped", "fail", "log",
    "wait_for", "DIFFERENT_FROM", "SAME_WITHIN", "agrees", "compare", "mean_difference", "near",
    "pixel", "read_ppm", "descendants", "processes_left", "stacks", "terminate", "STEPS", "step",
    "Case", "Run", "Sway", "BARE", "DESKTOPS", "MUTTER", "OPENBOX", "PLAIN", "SWAY", "WAYLAND",
    "WINDOW_MANAGERS", "XFWM4", "NoDisplay", "Session", "Weston", "XorgDummy", "Xvfb",
    "steps_boxes", "steps_keys", "steps_pictures", "steps_viewer", "unanswered_box",
    "check_geometry"]
