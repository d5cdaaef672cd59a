"""The OpenGL drivers a viewer draws with: Mesa's llvmpipe, which every case uses, and softpipe,
a second rasteriser of Mesa's, whose pictures are held against llvmpipe's."""

import dataclasses
import json
import os
import re
import subprocess

from .common import fail, log
from .pictures import DRIVERS_WITHIN, read_ppm, rms_difference


# ---------------------------------------------------------------------------------------------
# The drivers. A case's drivers make a test each: llvmpipe's is the case itself, another's
# (named SOFTPIPE.CASE) runs the case on that driver, whose every screenshot must agree with
# llvmpipe's of the same label within DRIVERS_WITHIN: those that the llvmpipe test CASE recorded
# (with --llvmpipe-shots, as CTest runs it, CASE being its fixture), or those of a run of the case
# on llvmpipe that it makes first (run by hand). llvmpipe draws
# with threads of its own, named llvmpipe-N; softpipe draws in the thread that asks: that tells
# which one a viewer really uses, under Wine as well.

@dataclasses.dataclass(frozen=True)
class Driver:
    # The tests' prefix; none for llvmpipe, the default, whose tests are the cases themselves.
    name: object
    # What the viewer's environment sets to choose it.
    environment: dict
    # Whether the viewer's process has llvmpipe's threads when the driver draws.
    llvmpipe_threads: bool


LLVMPIPE = Driver(None, {}, True)
SOFTPIPE = Driver("softpipe", {"GALLIUM_DRIVER": "softpipe"}, False)
DRIVERS = {"llvmpipe": LLVMPIPE, "softpipe": SOFTPIPE}


def check_driver_threads(run):
    """The viewer's process has llvmpipe's threads when the run's driver is llvmpipe (on more
    than one core), and none of them on any other."""
    pid = run.binary.program_pid(run.viewer)
    names = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names.append(comm.read().strip())
    except OSError as error:
        fail(f"the viewer's threads could not be read: {error}")
    rasterisers = [name for name in names if name.startswith("llvmpipe-")]
    log(f"the viewer has {len(names)} threads, {len(rasterisers)} of them llvmpipe's")
    # On a single core llvmpipe draws without threads of its own too.
    expected = run.driver.llvmpipe_threads and len(os.sched_getaffinity(0)) > 1
    if rasterisers and not run.driver.llvmpipe_threads or not rasterisers and expected:
        driver = run.driver.name or "llvmpipe"
        fail(f"the viewer does not draw with {driver}: its threads are {sorted(set(names))}")


def compare_with_reference(run, reference):
    """Every screenshot of the run agrees with llvmpipe's of the same label within the limit for
    the screen's depth (DRIVERS_WITHIN, an RMSE of 0 to 1 outside the spinning parts), except
    those whose picture depends on how many frames came about (a turn held until the picture
    changed)."""
    depth = int(re.search(r"Depth: (\d+)", run.x_client("xwininfo", "-root")).group(1))
    limit = DRIVERS_WITHIN[depth]
    compared = 0
    for label, shot in run.shots.items():
        if label in run.timed_shots or label not in reference.shots:
            continue
        difference = rms_difference(reference.shots[label], shot)
        log(f"{label} on {run.driver.name} against llvmpipe: RMSE {difference:.4f}")
        if difference > limit:
            fail(f"{label} on {run.driver.name} differs from llvmpipe's by an RMSE of "
                 f"{difference:.4f}, more than {limit} at depth {depth}")
        compared += 1
    if compared == 0:
        fail("no screenshot to hold against llvmpipe's")


# ---------------------------------------------------------------------------------------------
# The llvmpipe test's screenshots, recorded for the other drivers' tests of its case.

@dataclasses.dataclass(frozen=True)
class Recorded:
    """The screenshots of an llvmpipe test, by label, as a reference run holds them."""
    shots: dict


def shots_record(screens, name):
    """Where the llvmpipe test name records its screenshots' files."""
    return os.path.join(screens, f"{name}.llvmpipe-shots.json")


def forget_shots(run):
    """Removes what an earlier run of the test recorded: only a test that passes records."""
    try:
        os.remove(shots_record(run.options.screens, run.name))
    except FileNotFoundError:
        pass


def record_shots(run):
    """Records the files of the run's screenshots by label, for the other drivers' tests."""
    with open(shots_record(run.options.screens, run.name), "w") as record:
        json.dump(run.shot_files, record)


def recorded_shots(screens, name):
    """The screenshots that the llvmpipe test name recorded; fails without its record."""
    path = shots_record(screens, name)
    try:
        with open(path) as record:
            files = json.load(record)
    except OSError as error:
        fail(f"no screenshots of the llvmpipe test {name}, which runs first: {error}")
    return Recorded({label: read_ppm(subprocess.run(["convert", shot, "ppm:-"], check=True,
                                                    capture_output=True, timeout=30).stdout)
                     for label, shot in files.items()})
