#!/usr/bin/python3
"""Reads a Windows program's version resource (a VS_VERSIONINFO, as `wrestool -x --raw
--type=16` extracts it) on standard input and prints what Windows' file properties show, one
NAME=VALUE a line: FILEVERSION and PRODUCTVERSION from its fixed part (four numbers, which
Windows Installer compares), each string of its string tables, and Translation (language and
code page, in hex) from its variables."""

import struct
import sys

FIXED_SIGNATURE = 0xFEEF04BD


def aligned(at):
    return (at + 3) & ~3


def text(data, at, end):
    """A NUL-ended UTF-16 text from at (not beyond end), and where its NUL ends."""
    stop = at
    while stop + 1 < end and data[stop:stop + 2] != b"\0\0":
        stop += 2
    return data[at:stop].decode("utf-16-le"), stop + 2


def blocks(data, at, end, path, found):
    """Each block from at to end, with its children: its key, its value, its place in the tree."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        stop = min(at + length, end)
        key, value_at = text(data, at + 6, stop)
        value_at = aligned(value_at)
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        record(path + [key], kind, value, found)
        blocks(data, aligned(value_at + size), stop, path + [key], found)
        at = aligned(stop)


def record(path, kind, value, found):
    if path == ["VS_VERSION_INFO"] and len(value) >= 52:
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        if signature == FIXED_SIGNATURE:
            found.append(("FILEVERSION", dotted(file_ms, file_ls)))
            found.append(("PRODUCTVERSION", dotted(product_ms, product_ls)))
    elif len(path) == 4 and path[1] == "StringFileInfo" and kind == 1:
        found.append((path[3], value.decode("utf-16-le").rstrip("\0")))
    elif len(path) == 3 and path[1] == "VarFileInfo" and path[2] == "Translation":
        for at in range(0, len(value) - 3, 4):
            language, code_page = struct.unpack_from("<HH", value, at)
            found.append(("Translation", f"{language:04x} {code_page:04x}"))


def dotted(high, low):
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def main():
    data = sys.stdin.buffer.read()
    found = []
    blocks(data, 0, len(data), [], found)
    if not found:
        print("version_info.py: no version resource read", file=sys.stderr)
        return 1
    for name, value in found:
        print(f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
