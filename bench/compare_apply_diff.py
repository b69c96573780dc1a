#!/usr/bin/env python3
"""Whether two result files of the diff application benchmark hold the same
texts.

    compare_apply_diff.py <native.json> <reference.json>

Per row: the same file text, byte for byte. Prints "identical" or the first
line that differs; exits 0 or 1.
"""
import sys

from result_files import compare_files


def first_difference(native, reference):
    if native.keys() != reference.keys():
        return "rows differ: %s / %s" % (sorted(native), sorted(reference))
    for name in native:
        ours, theirs = native[name], reference[name]
        if ours == theirs:
            continue
        ours_lines, theirs_lines = ours.splitlines(keepends=True), theirs.splitlines(keepends=True)
        for at, (line, other) in enumerate(zip(ours_lines, theirs_lines)):
            if line != other:
                return "%s: line %d is %r / %r" % (name, at + 1, line, other)
        return "%s: %d lines / %d" % (name, len(ours_lines), len(theirs_lines))
    return None


if __name__ == "__main__":
    sys.exit(compare_files(first_difference, sys.argv))
