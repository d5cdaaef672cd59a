"""What every part of the end-to-end harness shares: the test helpers beside it, the viewer's
title and boxes, the images of a working directory, the colours a picture is checked for, and how
a case fails or is skipped."""

import os
import sys

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(E2E_DIR, "..", "support"))
import x11_session  # noqa: E402  (found beside the other test helpers)

VIEWER_TITLE = "Korvintasel 1.4"
SKIPPED = 77

# The captions of the viewer's boxes.
BOX_CAPTIONS = ("Start FullScreen?", "Vabu GL", "ERROR", "SHUTDOWN ERROR", "Error")

# The viewer's six image names, from the one list the tests share.
with open(os.path.join(E2E_DIR, "..", "support", "image_files.txt")) as image_list:
    IMAGE_FILES = [line.strip() for line in image_list if line.strip() and line[0] != "#"]

# The image that the "corrupt" working directory spoils: its info header claims the 124-byte

# version, which the reader refuses.
CORRUPT_IMAGE = "img6.bmp"

DARK_BLUE = (51, 51, 128)
# The part of the picture that a comparison of two moments leaves out: the axle and the rotors,
# which spin by half a degree every frame, around the centre of the window (left, top, right,
# bottom).
SPIN_MASK = (402, 274, 622, 494)

CaseFailed = x11_session.Failed
wait_for = x11_session.wait_for
log = x11_session.log


class Skipped(Exception):
    """What the case needs cannot run here: the case is skipped, with this reason."""


def fail(text):
    raise CaseFailed(text)
