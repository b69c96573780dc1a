#!/usr/bin/env python3
"""Whether two result files of the changed-line benchmark agree.

    compare_changed_lines.py <native.json> <reference.json>

Every pair must have the same modified lines and the same selected calls.
Prints "identical" or the first difference; exits 0 or 1.
"""
import sys

from result_files import compare_files


def first_difference(native, reference):
    if native.keys() != reference.keys():
        return "pairs differ: %d / %d" % (len(native), len(reference))
    for name in native:
        for field in ("modified_lines", "selected"):
            if native[name][field] != reference[name][field]:
                return "%s: %s %s / %s" % (name, field, native[name][field][:20], reference[name][field][:20])
    return None


if __name__ == "__main__":
    sys.exit(compare_files(first_difference, sys.argv))
