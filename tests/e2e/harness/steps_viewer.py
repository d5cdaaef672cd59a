"""The steps about the viewer's window and process: it shows, its geometry and screen, its
starting, ending, output and what it leaves behind."""

import os
import signal
import subprocess
import time

from .binaries import WIN32
from .common import BOX_CAPTIONS, VIEWER_TITLE, fail, log, wait_for, x11_session
from .processes import processes_left, terminate
from .registry import step


@step("viewer")
def viewer_shows(run):
    """The viewer's window shows, has the keyboard focus and draws. After an F1 rebuild the old
    window may still show for a moment, and another viewer's window may show too: the one looked
    for is neither."""
    besides = run.other_viewers_windows() | {run.window}
    run.window = wait_for("the viewer's window",
                          lambda: run.find_window(VIEWER_TITLE, besides=besides), 60)
    log(f"viewer window {run.window} shows")
    if run.binary is WIN32 and run.manager is None:
        # Wine leaves the keyboard focus of a framed window to the window manager, and this
        # session runs none: give it the focus as a window manager would on mapping.
        run.x_client("xdotool", "windowfocus", "--sync", run.window)
    # The window opens with the keyboard focus; keys pressed before it lands go elsewhere.
    wait_for("the keyboard focus on the viewer's window", run.viewer_has_focus, 10)
    wait_for("the viewer's first frames", run.scene_drawn, 60)


@step("geometry")
def check_geometry(run, kind):
    """The window is "fullscreen" (covers the screen) or "windowed" (a 1024x768 client area that
    does not cover the screen)."""
    screen = tuple(int(side) for side in run.screen_size().split("x"))
    x, y, width, height = run.geometry(run.window)
    log(f"window {width}x{height}+{x}+{y} on a {screen[0]}x{screen[1]} screen")
    covers = (x, y, width, height) == (0, 0) + screen
    if kind == "fullscreen" and not covers:
        fail(f"the fullscreen window is {width}x{height}+{x}+{y}, the screen "
             f"{screen[0]}x{screen[1]}")
    if kind == "windowed" and ((width, height) != (1024, 768) or covers):
        fail(f"the windowed window is {width}x{height}+{x}+{y} on a "
             f"{screen[0]}x{screen[1]} screen, not a 1024x768 client area")


@step("screen", after_end=True)
def check_screen(run, size):
    """The X server's xrandr reports that screen size, WxH."""
    wait_for(f"a screen of {size}", lambda: run.screen_size() == size, 30)
    log(f"screen is {size}")


@step("close")
def close_request(run):
    """A close request (WM_DELETE_WINDOW, or the compositor's) to the viewer's window."""
    run.close_window(run.window)


@step("signal")
def send_signal(run, number):
    """A signal to the viewer's process."""
    run.viewer.send_signal(number)


@step("gone", after_end=True)
def viewer_gone(run):
    """The viewer's window is no longer shown."""
    wait_for("the viewer's window to go", lambda: run.find_window(VIEWER_TITLE) is None, 20)


@step("said", after_end=True)
def viewer_said(run, line):
    """The viewer's output (its standard output and error) holds that line."""
    def said():
        with open(run.viewer_log(), errors="replace") as output:
            return line in output.read().splitlines()
    wait_for(f'the viewer to say "{line}"', said, 30)
    log(f'the viewer said "{line}"')


@step("nothing-left", after_end=True)
def nothing_left(run):
    """No box of the viewer shows, and no process of it is left."""
    run.viewer.wait(10)
    wait_for("the viewer's boxes to go", lambda: not any(
        name in BOX_CAPTIONS for _, name in run.windows()), 10)
    wait_for("the viewer's processes to end", lambda: not processes_left(run), 10)


@step("server-gone")
def server_gone(run, seconds):
    """The X server dies under the running viewer: the viewer ends within the span, by its own
    handling of the lost connection, and every process of it ends too, leaving no core file in
    its folder."""
    run.server.kill()
    run.display = None
    log("the X server was killed")
    ends_within(run, seconds)
    wait_for("the viewer's processes to end", lambda: not processes_left(run), seconds)
    check_no_core(run)


def check_no_core(run):
    cores = [name for name in os.listdir(run.workdir) if name.startswith("core")]
    if cores:
        fail(f"the viewer's folder holds core files: {cores}")


def watch_for_windows(run):
    """xev on the root window of the run's display, started before any client: it reports every
    window made on the display (and the root's property changes). Returns the process and its
    output file once it listens, which a property set on the root shows."""
    path = os.path.join(run.options.logs, f"{run.name}.next-server-events.log")
    with open(path, "w") as output:
        watch = subprocess.Popen(["xev", "-root", "-event", "substructure", "-event", "property"],
                                 env=run.environment(), stdin=subprocess.DEVNULL, stdout=output,
                                 stderr=subprocess.STDOUT)
    run.others.append(watch)

    def listens():
        run.x_client("xprop", "-root", "-f", "_E2E_WATCH", "8s", "-set", "_E2E_WATCH", "on")
        with open(path) as events:
            return "PropertyNotify" in events.read()
    wait_for("xev to watch the next server", listens, 10)
    return watch, path


def windows_made(run):
    """The root window's children, as xwininfo lists them: every window any client has made."""
    return [line.strip() for line in run.x_client("xwininfo", "-root", "-children").splitlines()
            if line.strip().startswith("0x")]


@step("server-taken-over")
def server_taken_over(run, seconds):
    """The X server dies under the viewer and an Xvfb of the case's kind takes its display number
    at once, as a new login's server would: the viewer is held still (SIGSTOP) from before the
    kill until the new server listens, so that whatever it tries after the loss meets the new
    server. It ends within the span, every process of it too, leaving no core file, and no
    window is ever made on the new server: xev watches it, and its windows are listed until the
    viewer's processes have ended."""
    display = run.server.display
    run.viewer.send_signal(signal.SIGSTOP)
    try:
        run.server.kill()
        run.display = None
        log("the X server was killed, with the viewer held still")
        run.server = run.case.server.start_on(run, display)
        run.display = x11_session.Display(run.server.display)
        watch, events = watch_for_windows(run)
        log(f"a new server runs on {run.server.display}, watched by xev")
    finally:
        run.viewer.send_signal(signal.SIGCONT)
    seen = set()
    began = time.monotonic()
    while ((run.viewer.poll() is None or processes_left(run)) and
           time.monotonic() < began + seconds):
        seen.update(windows_made(run))
        time.sleep(0.05)
    seen.update(windows_made(run))
    terminate(watch, 10)
    with open(events) as output:
        made = [line for line in output.read().splitlines() if line.startswith("CreateNotify")]
    if seen or made:
        fail(f"windows were made on the new server on {display}: {sorted(seen)} {made}")
    if run.viewer.poll() is None or processes_left(run):
        fail(f"the viewer and its processes did not end within {seconds} s")
    log(f"the viewer ended with {run.viewer.returncode} after {time.monotonic() - began:.2f} s")
    check_no_core(run)


@step("start")
def start_another(run, viewer):
    """A viewer of that name starts in the case's working directory, and is the current one."""
    run.start_viewer(viewer)


@step("current", after_end=True)
def make_current(run, viewer):
    """The viewer of that name is the one the next steps are about."""
    run.switch(viewer)


@step("ends-within", after_end=True)
def ends_within(run, seconds):
    """The viewer's process ends within the span."""
    began = time.monotonic()
    wait_for(f"the viewer to end within {seconds} s", lambda: run.viewer.poll() is not None,
             seconds, pause=0.02)
    log(f"the viewer ended with {run.viewer.returncode} after {time.monotonic() - began:.2f} s")


def cpu_ticks(pid):
    """Clock ticks of user and system time a process (all its threads) has used, from /proc."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rpartition(")")[2].split()
    return int(fields[11]) + int(fields[12])


@step("cpu-below")
def cpu_below(run, percent, seconds):
    """The program's own process uses less than that share of a core over the span: a generous
    bound that tells waiting from spinning, read from /proc, not a benchmark."""
    pid = run.binary.program_pid(run.viewer)
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    before = cpu_ticks(pid)
    time.sleep(seconds)
    share = (cpu_ticks(pid) - before) * 100 / (seconds * ticks_per_second)
    with open(f"/proc/{pid}/cmdline", "rb") as command:
        program = command.read().replace(b"\0", b" ").decode(errors="replace").strip()
    log(f"the program ({pid}: {program}) used {share:.0f} % of a core over {seconds} s")
    if share >= percent:
        fail(f"the program used {share:.0f} % of a core over {seconds} s, not below {percent} %")
