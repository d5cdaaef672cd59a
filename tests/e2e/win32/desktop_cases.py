#!/usr/bin/python3
"""The cases of ../desktops.py that the Windows build runs under a window manager: desktops.py
with --binary win32, so that add_e2e_cases, which lists a script's cases without arguments, lists
these."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

import desktops  # noqa: E402

if __name__ == "__main__":
    sys.argv[1:1] = ["--binary", "win32"]
    sys.exit(desktops.main())
