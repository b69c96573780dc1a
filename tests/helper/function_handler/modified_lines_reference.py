#!/usr/bin/env python3
"""The modified lines of a pair of texts by Python's own difflib, the
reference our line diff must agree with.

  modified_lines_reference.py OLD NEW      prints the list for two files
  modified_lines_reference.py --driver D   generates pairs (inserts, deletions,
      similar and dissimilar replacements, long texts with repeated lines,
      lines over 200 characters), runs the driver D on all of them and fails
      on the first pair whose list differs
"""
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "programs"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "bench", "reference"))
from pair_reference import check_driver  # noqa: E402
# The same listing the changed-line benchmark times.
from changed_lines import get_modified_lines as modified_lines  # noqa: E402


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


WORDS = ["const", "let", "value", "return", "props", "onClick", "items", "map", "=>", "(", ")", "{", "}",
         "await", "fetch", "'url'", "i", "+", "1", "x", "é", "ü", "日本"]


def code_line(rng, width=None):
    if width is None:
        width = rng.randint(0, 12)
    return "  " * rng.randint(0, 3) + " ".join(rng.choice(WORDS) for _ in range(width))


def similar(rng, line):
    chars = list(line) or ["x"]
    for _ in range(max(1, len(chars) // 12)):
        chars[rng.randrange(len(chars))] = rng.choice("abcxyz ;")
    return "".join(chars)


def text(lines, rng):
    end = rng.choice(["\n", "\n", "\r\n"])
    return end.join(lines) + (end if rng.random() < 0.7 else "")


def edit(rng, lines, count):
    lines = list(lines)
    for _ in range(count):
        kind = rng.choice(["insert", "delete", "similar", "dissimilar", "block"])
        at = rng.randint(0, len(lines))
        if kind == "insert":
            lines[at:at] = [code_line(rng) for _ in range(rng.randint(1, 3))]
        elif kind == "delete" and lines:
            del lines[at:at + rng.randint(1, 3)]
        elif kind == "similar" and at < len(lines):
            lines[at] = similar(rng, lines[at])
        elif kind == "dissimilar":
            lines[at:at + rng.randint(1, 3)] = [code_line(rng) for _ in range(rng.randint(1, 3))]
        elif kind == "block" and at < len(lines):
            lines[at:at + 5] = [similar(rng, line) for line in lines[at:at + 5]] + [code_line(rng)]
    return lines


def pairs():
    rng = random.Random(20240611)
    for _ in range(40):  # short texts, every kind of change
        old = [code_line(rng) for _ in range(rng.randint(0, 25))]
        yield text(old, rng), text(edit(rng, old, rng.randint(1, 4)), rng)
    for _ in range(8):  # over 200 lines, many repeated lines
        old = [rng.choice(["}", "", "  return x;", code_line(rng)]) for _ in range(rng.randint(200, 500))]
        yield text(old, rng), text(edit(rng, old, rng.randint(3, 12)), rng)
    for _ in range(8):  # lines over 200 characters, with repeated characters
        old = [code_line(rng, rng.randint(40, 90)) for _ in range(rng.randint(3, 10))]
        yield text(old, rng), text(edit(rng, old, rng.randint(1, 4)), rng)


def check(driver):
    return check_driver(driver, pairs(), lambda before, after: str(modified_lines(before, after)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--driver":
        return check(sys.argv[2])
    if len(sys.argv) == 3:
        print(modified_lines(read(sys.argv[1]), read(sys.argv[2])))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
