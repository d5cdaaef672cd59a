"""The program of a case file: the table's tests, listed or run one at a time."""

import argparse
import os
import re
import subprocess

from .binaries import BINARIES
from .common import SKIPPED, CaseFailed, Skipped, log
from .drivers import DRIVERS, LLVMPIPE, forget_shots, record_shots, recorded_shots
from .registry import STEPS
from .run import Run


# ---------------------------------------------------------------------------------------------
# Listing and running a table's tests.

def list_tests(cases, binary, drivers=DRIVERS.values()):
    """The table's tests against that binary on those drivers: {name: (case, session, driver)},
    named [DRIVER.][SESSION.]CASE."""
    tests = {}
    for case_name, case in cases.items():
        if binary.name not in case.binaries:
            continue
        for session in case.sessions:
            for driver in case.drivers:
                if session in binary.sessions and driver in drivers:
                    name = ".".join(part for part in (driver.name, session.name, case_name)
                                    if part)
                    tests[name] = (case, session, driver)
    return tests


def check_table(cases):
    """Fails on a row that names an unknown step or binary, or sends a signal to a binary that
    has none, before any test of the table runs."""
    for name, case in cases.items():
        for binary in case.binaries:
            if binary not in BINARIES:
                raise ValueError(f"case {name}: unknown binary {binary}")
            if not BINARIES[binary].signals and any(step[0] == "signal" for step in case.steps):
                raise ValueError(f"case {name}: the {binary} binary has no signals")
        for step in case.steps:
            if step[0] not in STEPS:
                raise ValueError(f"case {name}: unknown step {step}")


def run_test(run, missing):
    """Runs one test: 0 when it passes, 1 with its report when it fails, 77 with the reason when
    it is skipped (missing, or found while it starts); it is cleaned up either way."""
    if missing:
        print(f"{missing}: skipped")
        return SKIPPED
    try:
        run.execute()
        log("passed")
        return 0
    except Skipped as reason:
        print(f"{reason}: skipped")
        return SKIPPED
    except (CaseFailed, subprocess.SubprocessError, OSError) as failure:
        log(f"FAILED: {failure}")
        run.report()
        return 1
    finally:
        run.cleanup()


def describe(cases, tests):
    """Each case with the tests it makes, then its steps, one line each: the step as the row
    writes it and the first sentence of what its function's docstring says it does."""
    lines = []
    for case_name, case in cases.items():
        made = [name for name, (made_from, *_) in tests.items() if made_from is case]
        if not made:
            continue
        lines.append(f"{case_name}: {', '.join(made)}")
        for row_step in case.steps:
            function, _ = STEPS[row_step[0]]
            summary = re.split(r"(?<=[.;])\s", " ".join((function.__doc__ or "").split()))[0]
            arguments = " ".join(getattr(argument, "name", None) or repr(argument)
                                 for argument in row_step[1:])
            lines.append(f"    {' '.join([row_step[0], arguments]).strip()}: {summary}")
    return "\n".join(lines)


def main(cases, description, displays=None):
    """The program of a case file: lists or runs the tests of its table. displays names, by
    binary, the display numbers the table's servers take (None: any free number)."""
    check_table(cases)
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the test names and stop")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="with --list: each case with its tests and its steps' descriptions")
    parser.add_argument("--binary", choices=BINARIES, default="linux",
                        help="which build the viewer is (default: linux)")
    parser.add_argument("--driver", choices=DRIVERS, default="llvmpipe",
                        help="with --list: the tests on this OpenGL driver (default: llvmpipe)")
    parser.add_argument("--viewer", type=os.path.abspath, help="the viewer binary")
    parser.add_argument("--wine-runner", type=os.path.abspath,
                        help="win32/run-exe, which starts a win32 viewer")
    parser.add_argument("--close-request", type=os.path.abspath,
                        help="the helper that sends WM_DELETE_WINDOW")
    parser.add_argument("--early-key", type=os.path.abspath,
                        help="the helper that taps a key as soon as a window has the focus")
    parser.add_argument("--restore-probe", type=os.path.abspath,
                        help="the restore-before-destroy program")
    parser.add_argument("--output-refusals", type=os.path.abspath,
                        help="the viewer whose XRandR requests the server refuses")
    parser.add_argument("--shutdown-failures", type=os.path.abspath,
                        help="the viewer whose teardown fails at each release")
    parser.add_argument("--images", type=os.path.abspath, help="the repository's img folder")
    parser.add_argument("--out", type=os.path.abspath, help="folder for screenshots and logs")
    # For a viewer that must find its images by itself (an installed package): where it starts,
    # and the screenshots of a reference run that every screenshot of this run must agree with.
    parser.add_argument("--workdir", type=os.path.abspath,
                        help="start the viewer in this folder as it stands, not in a fresh one "
                        "holding the case's images")
    parser.add_argument("--same-as", type=os.path.abspath,
                        help="a folder of an earlier run's screenshots: each screenshot must "
                        "agree with the one of the same name there")
    # The tests on another driver, as CTest runs them after their case's llvmpipe test.
    parser.add_argument("--llvmpipe-shots", action="store_true",
                        help="on another driver: hold the screenshots against those that the "
                        "case's llvmpipe test recorded under --out, instead of running the case "
                        "on llvmpipe first")
    parser.add_argument("test", nargs="?", help="CASE or SESSION.CASE")
    options = parser.parse_args()
    binary = BINARIES[options.binary]
    tests = list_tests(cases, binary)
    listed = list_tests(cases, binary, [DRIVERS[options.driver]])
    if options.list and options.verbose:
        print(describe(cases, listed))
        return 0
    if options.list:
        print(";".join(listed), end="")
        return 0
    if options.test not in tests:
        parser.error(f"unknown test {options.test} for the {binary.name} binary")
    case, session, driver = tests[options.test]
    options.screens = os.path.join(options.out, "e2e-screens")
    options.logs = os.path.join(options.out, "e2e-logs")
    os.makedirs(options.screens, exist_ok=True)
    os.makedirs(options.logs, exist_ok=True)
    missing = binary.missing(options) or case.server.missing() or session.missing()
    name = binary.prefix + options.test
    displays = (displays or {}).get(binary.name)
    reference = None
    if driver is not LLVMPIPE and options.llvmpipe_shots and not missing:
        twin = binary.prefix + options.test.removeprefix(f"{driver.name}.")
        log(f"held against the screenshots of the llvmpipe test {twin}")
        try:
            reference = recorded_shots(options.screens, twin)
        except CaseFailed as failure:
            log(f"FAILED: {failure}")
            return 1
    elif driver is not LLVMPIPE:
        log(f"the case on llvmpipe first, whose screenshots {driver.name}'s must agree with")
        reference = Run(f"{name}.llvmpipe", case, session, binary, options, displays,
                        checks_driver=True)
        code = run_test(reference, missing)
        if code != 0:
            return code
        log(f"the case on {driver.name}")
    # The llvmpipe test of a case that other drivers run too checks that it draws with llvmpipe,
    # and records its screenshots for their tests once it passes.
    others = len(case.drivers) > 1
    run = Run(name, case, session, binary, options, displays, driver, reference,
              checks_driver=others)
    if driver is not LLVMPIPE or not others:
        return run_test(run, missing)
    forget_shots(run)
    code = run_test(run, missing)
    if code == 0:
        record_shots(run)
    return code
