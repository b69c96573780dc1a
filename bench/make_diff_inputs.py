#!/usr/bin/env python3
"""Inputs of the diff application benchmark: a file and a unified diff for
it per row, as JSON on standard output.

    make_diff_inputs.py <lines> <hunks>

Output: {"one_line_hunks": {"file": ..., "diff": ...}, "lines_on_top": {...}},
both on one file of <lines> code-like lines:
- one_line_hunks: <hunks> hunks, each changing one line (one removed, one
  added), on every second line from the top;
- lines_on_top: one hunk adding <lines> new lines before line 1 (line 1 its
  context).
The same arguments give the same file.
"""
import json
import sys


def main(argv):
    lines, hunks = int(argv[1]), int(argv[2])
    if hunks * 2 > lines:
        sys.exit("make_diff_inputs.py: %d hunks need %d lines" % (hunks, hunks * 2))
    text = ["    total_%d = compute(item_%d, limit=%d)\n" % (n, n % 97, n % 13) for n in range(1, lines + 1)]
    header = "--- a/file.txt\n+++ b/file.txt\n"
    changed = [header]
    for k in range(hunks):
        n = 2 * k + 1
        changed.append("@@ -%d +%d @@\n-%s+%s" % (n, n, text[n - 1], text[n - 1].replace("compute", "recompute")))
    on_top = [header, "@@ -1 +1,%d @@\n" % (lines + 1)]
    on_top += ["+    added_%d = prepare(%d)\n" % (n, n % 31) for n in range(1, lines + 1)]
    on_top.append(" " + text[0])
    rows = {"one_line_hunks": {"file": "".join(text), "diff": "".join(changed)},
            "lines_on_top": {"file": "".join(text), "diff": "".join(on_top)}}
    json.dump(rows, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
