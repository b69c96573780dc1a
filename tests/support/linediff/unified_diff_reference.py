#!/usr/bin/env python3
"""The unified diff of pairs of texts by Python's own difflib, the reference
our unified diff must agree with.

  unified_diff_reference.py --driver D   generates seeded pairs (inserts,
      deletions and replacements, equal runs around twice the context, empty
      sides, long texts with repeated lines, every kind of line break), runs
      the driver D on all of them and fails on the first pair whose diff at
      0, 3 or 1000 lines of context differs
"""
import difflib
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "programs"))
from pair_reference import check_driver  # noqa: E402

CONTEXTS = [0, 3, 1000]
WORDS = ["const", "let", "value", "return", "{", "}", "x", "=", "1", "é", "日本", "😀", ""]
BREAKS = ["\n", "\n", "\r\n", "\r", "\x0b", "\x0c", "\x1c", "\x85", "\u2028"]


def line(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 5)))


def text(lines, rng):
    end = rng.choice(BREAKS)
    return end.join(lines) + (end if rng.random() < 0.6 else "")


def edit(rng, lines, count):
    lines = list(lines)
    for _ in range(count):
        kind = rng.choice(["insert", "delete", "replace"])
        at = rng.randint(0, len(lines))
        if kind == "insert":
            lines[at:at] = [line(rng) for _ in range(rng.randint(1, 3))]
        elif kind == "delete":
            del lines[at:at + rng.randint(1, 3)]
        else:
            lines[at:at + rng.randint(1, 3)] = [line(rng) for _ in range(rng.randint(1, 3))]
    return lines


def spaced_changes(rng):
    # Two changes apart by 5, 6, 7 or 8 equal lines: one hunk or two at context 3.
    gap = rng.randint(5, 8)
    old = ["l%d" % n for n in range(gap + 12)]
    new = list(old)
    new[4] = "changed"
    new[5 + gap] = "changed too"
    return old, new


def pairs():
    rng = random.Random(20261218)
    yield "", ""
    yield "", "x\ny\n"
    yield "x", ""
    yield "a\nb", "a\nb\n"
    for _ in range(60):
        old = [line(rng) for _ in range(rng.randint(0, 30))]
        yield text(old, rng), text(edit(rng, old, rng.randint(1, 5)), rng)
    for _ in range(8):
        old, new = spaced_changes(rng)
        yield text(old, rng), text(new, rng)
    for _ in range(8):  # 200 lines and more, with lines too frequent to anchor
        old = [rng.choice(["}", "", "  return x;", line(rng)]) for _ in range(rng.randint(200, 400))]
        yield text(old, rng), text(edit(rng, old, rng.randint(3, 12)), rng)


def diffs(before, after):
    a, b = before.splitlines(), after.splitlines()
    return [list(difflib.unified_diff(a, b, n=n, lineterm="")) for n in CONTEXTS]


def check(driver):
    return check_driver(driver, pairs(), diffs, json.loads)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--driver":
        return check(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
