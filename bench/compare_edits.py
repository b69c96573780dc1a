#!/usr/bin/env python3
"""Row by row, whether an editing-engine benchmark's native results equal the
reference's exactly (diff lists, patches, patched texts and flags, strategy
results, error kinds, hunks).

    compare_edits.py <native.json> <reference.json>

Prints one JSON object, row name -> "identical" or the first difference,
for the rows of the native file; exits 1 when a row differs.
"""
import json
import sys


def first_difference(ours, theirs):
    if theirs is None:
        return "not in the reference"
    if len(ours) != len(theirs):
        return "%d items / %d" % (len(ours), len(theirs))
    for at, (mine, other) in enumerate(zip(ours, theirs)):
        if mine == other:
            continue
        if isinstance(mine, dict) and isinstance(other, dict):
            keys = [key for key in mine if mine[key] != other.get(key)]
            return "item %d differs in %s" % (at, ", ".join(keys) or "its keys")
        return "item %d differs" % at
    return None


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        native = json.load(f)
    with open(argv[2], encoding="utf-8") as f:
        reference = json.load(f)
    verdicts = {name: first_difference(rows, reference.get(name)) or "identical" for name, rows in native.items()}
    print(json.dumps(verdicts))
    return 0 if all(verdict == "identical" for verdict in verdicts.values()) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
