#!/usr/bin/env python3
"""Whether the two listings of the working-tree listing benchmark agree: the
listing after the set-up's permission step is the fresh clone's (nothing is
modified in either). Both sides come from one program, so this comparison
reads one file.

    compare_working_tree.py <results.json>

Prints "identical" or both listings; exits 0 or 1.
"""
import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        results = json.load(f)
    if results["after_set_up"] == results["fresh_clone"]:
        print("identical")
        return 0
    print("after the set-up %s / fresh clone %s" % (results["after_set_up"], results["fresh_clone"]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
