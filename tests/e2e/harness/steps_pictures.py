"""The steps that take screenshots and check or compare them."""

import time

from .common import fail, log, wait_for
from .pictures import DIFFERENT_FROM, agrees, check_banner, check_scene, mean_difference, read_ppm
from .registry import step


@step("frames-drawn")
def frames_drawn(run, count=3):
    """New frames show: the window's picture, spinning parts and all, changes count times in a
    row, up to a limit. What came before has settled into the frame loop then."""
    last = run.grab()
    changes = 0

    def changed():
        nonlocal last, changes
        picture = run.grab()
        changes += picture != last
        last = picture
        return changes >= count
    wait_for(f"{count} new frames of the viewer", changed, 30)


@step("turned")
def turned(run):
    """The scene turns away from how it looked when the step began (a held arrow acts), up to a
    limit."""
    before = read_ppm(run.grab())
    wait_for("the scene to turn", lambda: agrees(before, read_ppm(run.grab()), "differs"), 30)


@step("unchanged-for")
def unchanged_for(run, label, seconds):
    """The picture stays as the screenshot label shows it, outside the spinning parts, for the
    whole span: nothing turns it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        picture = read_ppm(run.grab())
        if not agrees(run.shots[label], picture, "same"):
            difference = mean_difference(run.shots[label], picture)
            run.shot(f"{label}-changed")
            fail(f"the picture changed from {label} by {difference:.2f} within {seconds} s")
        time.sleep(0.1)
    log(f"the picture stayed as {label} for {seconds} s")


@step("shot")
def take_shot(run, label):
    """A screenshot of the viewer's window, kept under that label."""
    run.shot(label)


@step("scene")
def scene_shows(run, label):
    """That screenshot shows the scene: dark-blue sky, ground below."""
    check_scene(run.shots[label], label)


@step("banner")
def banner_shows(run, label):
    """That screenshot shows the white banner line at the lower left."""
    check_banner(run.shots[label], label)


@step("same")
def same(run, first, second):
    """The two screenshots agree outside the spinning parts (second taken again while it is the
    last one and does not, up to a limit)."""
    run.expect("same", first, second)


@step("differs")
def differs(run, first, second):
    """The two screenshots differ outside the spinning parts (second taken again while it is the
    last one and does not, up to a limit)."""
    run.expect("differs", first, second)


@step("turning")
def check_turning(run, label):
    """The scene turns: of three screenshots 0.4 s and 0.7 s apart, the first differs from one
    of the others. A held arrow turns it by a step a frame, so two moments can show the same view
    when the turn between them is a whole number of rounds; two such turns together are not."""
    names = [f"{label}-{number}" for number in (1, 2, 3)]
    run.timed_shots.update(names)
    run.shot(names[0])
    for name, pause in zip(names[1:], (0.4, 0.7)):
        time.sleep(pause)
        run.shot(name)
    differences = [mean_difference(run.shots[names[0]], run.shots[name]) for name in names[1:]]
    log(f"{names[0]} against {names[1]} and {names[2]}: mean differences "
        f"{differences[0]:.2f} and {differences[1]:.2f}")
    if max(differences) < DIFFERENT_FROM:
        fail(f"the scene does not turn: {names[0]} looks like {names[1]} and {names[2]}")
