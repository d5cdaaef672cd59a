"""Screenshots as pixels: reading a PPM, checking the scene and the banner, and comparing two
pictures outside the spinning parts."""

import math

from .common import DARK_BLUE, SPIN_MASK, fail, log


def read_ppm(data):
    """Splits a binary PPM (P6, 8 bits) into (width, height, pixel bytes)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        fail("the screenshot is not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


def pixel(shot, x, y):
    width, _, pixels = shot
    offset = (y * width + x) * 3
    return tuple(pixels[offset:offset + 3])


def near(colour, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def check_scene(shot, label):
    """Sky in the upper corners is the dark-blue background; the ground fills the lower edge."""
    width, height, _ = shot
    for x, y in ((40, 40), (width - 40, 40)):
        colour = pixel(shot, x, y)
        if not near(colour, DARK_BLUE, 12):
            fail(f"{label}: the sky at ({x}, {y}) is {colour}, not dark blue {DARK_BLUE}")
    for x, y in ((60, height - 60), (width // 2, height - 60), (width - 60, height - 60)):
        colour = pixel(shot, x, y)
        if near(colour, DARK_BLUE, 12) or max(colour) < 16:
            fail(f"{label}: no ground at ({x}, {y}): {colour}")


def check_banner(shot, label):
    """The banner's glyphs are white on the scene in the lower-left part of the window: some of
    the strip along the bottom edge is white, but not a large part of it."""
    width, height, _ = shot
    strip = [(x, y) for y in range(height - 48, height) for x in range(width // 2)]
    white = sum(1 for x, y in strip if min(pixel(shot, x, y)) >= 200)
    if not 20 <= white <= len(strip) // 10:
        fail(f"{label}: {white} white pixels in the banner's strip, not a line of text")


def masked(x, y):
    left, top, right, bottom = SPIN_MASK
    return left <= x < right and top <= y < bottom


def channel_pairs(first, second):
    """The two pictures' colour channels side by side, 0 to 255, outside the masked parts; every
    second pixel of every second row is enough. None when their sizes differ."""
    width, height, a = first
    if (width, height) != second[:2]:
        return None
    b = second[2]
    return [(a[channel], b[channel])
            for y in range(0, height, 2) for x in range(0, width, 2) if not masked(x, y)
            for channel in range((y * width + x) * 3, (y * width + x) * 3 + 3)]


def mean_difference(first, second):
    """Mean absolute difference per colour channel, 0 to 255 (255 for pictures of other sizes)."""
    pairs = channel_pairs(first, second)
    if pairs is None:
        return 255.0
    return sum(abs(a - b) for a, b in pairs) / len(pairs)


def rms_difference(first, second):
    """Root mean square difference per colour channel, 0 to 1 (1 for pictures of other sizes)."""
    pairs = channel_pairs(first, second)
    if pairs is None:
        return 1.0
    return math.sqrt(sum((a - b) ** 2 for a, b in pairs) / len(pairs)) / 255


# The RMSE within which two drivers' pictures of the same moment are the same, by the screen's
# depth. At depth 24 softpipe's differ from llvmpipe's by 0.0007 to 0.002 (edges rasterised a
# little differently), while the smallest change of the scene that a case checks (exponential
# fog turned on) makes 0.012. At depth 16 the two round the textured ground to neighbouring
# steps of the 5- and 6-bit channels (one step of a 5-bit channel is 0.031): 0.009 to 0.0095;
# half a step is the limit there.
DRIVERS_WITHIN = {24: 0.005, 16: 0.015}

# The mean differences within which two pictures are the same, and from which they differ.
SAME_WITHIN = 0.5
DIFFERENT_FROM = 1.0


def agrees(first, second, expectation):
    """Whether two pictures are the "same" or one "differs" from the other."""
    difference = mean_difference(first, second)
    return difference <= SAME_WITHIN if expectation == "same" else difference >= DIFFERENT_FROM


def compare(first, second, expectation, labels):
    difference = mean_difference(first, second)
    log(f"{labels[0]} against {labels[1]}: mean difference {difference:.2f}")
    if expectation == "same" and difference > SAME_WITHIN:
        fail(f"{labels[1]} should look like {labels[0]}, but differs by {difference:.2f}")
    if expectation == "differs" and difference < DIFFERENT_FROM:
        fail(f"{labels[1]} should differ from {labels[0]}, but only by {difference:.2f}")
