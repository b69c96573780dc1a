#!/usr/bin/env python3
"""Whether two result files of a benchmark hold the same rankings.

    compare.py <native.json> <reference.json>

Per ranking: the same commits in the same order (neighbours whose scores agree
to 1e-12 may trade places), scores equal to 1e-12 relative, every other field
equal. Prints "identical" or the first difference; exits 0 or 1.
"""
import math
import sys

from result_files import compare_files


def same_score(a, b):
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-15)


def first_difference(native, reference):
    if native.keys() != reference.keys():
        return "rankings differ: %s / %s" % (sorted(native), sorted(reference))
    for name in native:
        ours, theirs = native[name], reference[name]
        if len(ours) != len(theirs):
            return "%s: %d results / %d" % (name, len(ours), len(theirs))
        by_sha = {item["sha"]: item for item in theirs}
        for at, item in enumerate(ours):
            other = by_sha.get(item["sha"])
            if other is None:
                return "%s: %s not in the reference" % (name, item["sha"])
            if not same_score(item["score"], other["score"]):
                return "%s: %s scores %r / %r" % (name, item["sha"], item["score"], other["score"])
            # Only commits of equal score may stand elsewhere.
            placed = theirs[at]
            if placed["sha"] != item["sha"] and not same_score(placed["score"], item["score"]):
                return "%s: position %d holds %s / %s" % (name, at, item["sha"], placed["sha"])
            for key in item:
                if key not in ("sha", "score") and item[key] != other.get(key):
                    return "%s: %s %s %r / %r" % (name, item["sha"], key, item[key], other.get(key))
    return None


if __name__ == "__main__":
    sys.exit(compare_files(first_difference, sys.argv))
