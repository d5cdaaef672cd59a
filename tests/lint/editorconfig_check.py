#!/usr/bin/python3
"""Checks files against the .editorconfig that governs them: line ends, the final newline,
trailing white space, the indent's kind and the line length.

Usage: editorconfig_check.py FILE...; prints one line a fault and exits 1 when there is any.
"""
import os
import sys

import editorconfig


def check_lines(text, properties):
    """Yields "LINE: fault" for each fault of the decoded text."""
    if properties.get("end_of_line") == "lf" and "\r" in text:
        yield "1: carriage return in a file of LF line ends"
    if properties.get("insert_final_newline") == "true" and text and not text.endswith("\n"):
        yield "%d: no newline at the end of the file" % (text.count("\n") + 1)
    limit = properties.get("max_line_length", "off")
    limit = int(limit) if limit.isdigit() else None
    style = properties.get("indent_style")
    trim = properties.get("trim_trailing_whitespace") == "true"
    for number, line in enumerate(text.split("\n"), 1):
        if trim and line != line.rstrip(" \t"):
            yield "%d: trailing white space" % number
        indent = line[:len(line) - len(line.lstrip(" \t"))]
        if style == "space" and "\t" in indent:
            yield "%d: a tab in an indent of spaces" % number
        if style == "tab" and " " in indent:
            yield "%d: a space in an indent of tabs" % number
        if limit and len(line) > limit:
            yield "%d: %d columns, over %d" % (number, len(line), limit)


def check_file(path):
    """Returns the faults of one file as "PATH:LINE: fault" lines."""
    properties = editorconfig.get_properties(os.path.abspath(path))
    with open(path, "rb") as stream:
        data = stream.read()
    # Files without a charset, and binary files (with a NUL byte), have no lines to check.
    if properties.get("charset") != "utf-8" or b"\0" in data:
        return []
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return ["%s:1: not UTF-8 (%s)" % (path, error.reason)]
    return ["%s:%s" % (path, fault) for fault in check_lines(text, properties)]


def main(paths):
    faults = [fault for path in paths for fault in check_file(path)]
    for fault in faults:
        print(fault)
    print("editorconfig: %d files, %d faults" % (len(paths), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
