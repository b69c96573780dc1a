#!/usr/bin/env python3
"""Whether two result files of the JSON reading benchmark read the same.

    compare_json_read.py <native.json> <reference.json>

Per line: the same keys in the same order and the same count of values of
each kind. Prints "identical" or the first difference; exits 0 or 1.
"""
import sys

from result_files import compare_files


def first_difference(native, reference):
    if native.keys() != reference.keys():
        return "lines differ: %s / %s" % (sorted(native), sorted(reference))
    for name in native:
        ours, theirs = native[name], reference[name]
        if ours["kinds"] != theirs["kinds"]:
            return "%s: kinds %s / %s" % (name, ours["kinds"], theirs["kinds"])
        if len(ours["keys"]) != len(theirs["keys"]):
            return "%s: %d keys / %d" % (name, len(ours["keys"]), len(theirs["keys"]))
        for at, (key, other) in enumerate(zip(ours["keys"], theirs["keys"])):
            if key != other:
                return "%s: key %d is %r / %r" % (name, at, key, other)
    return None


if __name__ == "__main__":
    sys.exit(compare_files(first_difference, sys.argv))
