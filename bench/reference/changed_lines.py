#!/usr/bin/env python3
"""The changed-line selection in Python, the reference the benchmark times
beside the worker's own: the numbers of the changed lines of a pair of texts
by difflib.ndiff (the line matcher the worker's line diff follows), then the
outermost calls covering them.

    changed_lines.py <input.json> <results.json> <timings.json> [runs]

Input: {"pairs": [{"name", "before", "after", "calls": [[start, end], ...]}]},
the calls of each new text in pre-order as the worker's own extractor lists
them (Python has no JavaScript parser here, so parsing is not part of the
comparison). Results: {name: {"modified_lines": [...], "selected": [positions
in "calls"]}}. Timings: the median milliseconds of the whole input, in the
thread's CPU time as the native side counts them.

Same algorithm as the worker's code, step for step: the texts are split once
per pair, the selection scans the calls from the first for every examined
line.
"""
import difflib
import json
import sys
import time


def get_modified_lines(before, after):
    modified = []
    line_number = 0
    for entry in difflib.ndiff(before.splitlines(), after.splitlines()):
        if entry.startswith("  "):
            line_number += 1
        elif entry.startswith("- "):
            modified.append(line_number)
        elif entry.startswith("+ "):
            line_number += 1
            modified.append(line_number)
    return modified


def select_calls_on_lines(calls, lines):
    selected = []
    line_idx = 0
    while line_idx < len(lines):
        line = lines[line_idx]
        line_idx += 1
        covering = next((k for k, (start, end) in enumerate(calls) if start <= line <= end), None)
        if covering is None:
            continue
        selected.append(covering)
        end_line = calls[covering][1]
        while line_idx < len(lines) and lines[line_idx] <= end_line:
            line_idx += 1
    return selected


def run(pairs):
    results = {}
    for pair in pairs:
        lines = get_modified_lines(pair["before"], pair["after"])
        results[pair["name"]] = {"modified_lines": lines, "selected": select_calls_on_lines(pair["calls"], lines)}
    return results


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    runs = int(argv[4]) if len(argv) > 4 else 5
    with open(argv[1], encoding="utf-8") as f:
        pairs = json.load(f)["pairs"]
    times = []
    for _ in range(max(1, runs)):
        start = time.thread_time()
        results = run(pairs)
        times.append((time.thread_time() - start) * 1000.0)
    times.sort()
    with open(argv[2], "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False)
    with open(argv[3], "w", encoding="utf-8") as f:
        json.dump({"modified lines + selection": times[len(times) // 2]}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
