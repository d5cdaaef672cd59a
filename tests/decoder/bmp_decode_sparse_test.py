#!/usr/bin/python3
"""bmp-decode on sparse 4 GiB files reads no more than their headers declare: a file of holes is
refused and a 2 x 2 picture in front of holes decodes, each taking far less memory than the file
(the tool's peak resident size, as the kernel accounts it, tells a read of the whole file).
Usage: bmp_decode_sparse_test.py BMP_DECODE"""

import os
import resource
import struct
import subprocess
import sys
import tempfile

FILE_SIZE = 4 << 30
# A reader that took the whole file in would hold gigabytes; the tool itself, sanitizers and all,
# needs a few dozen megabytes.
RESIDENT_LIMIT_KIB = 512 << 10


def small_picture():
    """A 24-bit 2 x 2 bitmap: headers, then two rows of 6 pixel bytes padded to 8."""
    pixels = bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 14 + 40) + info + pixels


CASES = [
    # name, the bytes before the holes, the exit code, standard error
    ("holes only", b"", 1, "Unknown DIB file format.\n"),
    ("a 2 x 2 picture before the holes", small_picture(), 0, ""),
]


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name, head, code, message in CASES:
            path = os.path.join(work, "sparse.bmp")
            with open(path, "wb") as sparse:
                sparse.write(head)
                sparse.truncate(FILE_SIZE)
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            result = subprocess.run([tool, path, os.path.join(work, "out.ppm")],
                                    capture_output=True, text=True, timeout=120)
            resident = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            problems = []
            if result.returncode != code or result.stderr != message:
                problems.append(f"exit {result.returncode}, stderr {result.stderr!r} "
                                f"(want {code}, {message!r})")
            # The children's peak only grows; a new peak above the limit is this run's.
            if resident > max(before, RESIDENT_LIMIT_KIB):
                problems.append(f"{resident} KiB resident: the file was read beyond its headers")
            for problem in problems:
                print(f"FAIL {name}: {problem}")
            failures += len(problems)
            os.remove(path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
