#!/usr/bin/python3
"""Every test of a build runs through the test guard: asks CTest for the build's tests and fails,
naming them, on every test whose command does not start with the guard's.

  every_test_guarded.py CTEST BUILD_DIR GUARD_COMMAND...

A test registered by add_test instead of add_guarded_test, or a GoogleTest program without the
guard as its launcher, would leave its servers and folders behind when it is killed."""

import json
import subprocess
import sys


def unguarded(tests, guard):
    """The names of the tests whose command does not start with guard. A GoogleTest program not
    built yet stands in the list as a test without a command, NAME_NOT_BUILT, which fails when it
    runs; it is left out."""
    return [test["name"] for test in tests
            if test.get("command", [])[:len(guard)] != guard
            and not ("command" not in test and test["name"].endswith("_NOT_BUILT"))]


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build, guard = sys.argv[1], sys.argv[2], sys.argv[3:]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    if not tests:
        print(f"CTest lists no test in {build}", file=sys.stderr)
        return 1
    left = unguarded(tests, guard)
    for name in left:
        print(f"{name} runs without the test guard ({' '.join(guard)})", file=sys.stderr)
    if not left:
        print(f"every test of {build} starts with {' '.join(guard)}")
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
