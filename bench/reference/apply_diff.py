#!/usr/bin/env python3
"""Applying a unified diff to the files of a folder, in Python, over the
same input as bench/apply_diff_bench.cpp: the steps of the diff program's
applier on Python lists, the reference that the native applier is compared
with, for its results and its speed.

Per patched file: its lines read in text mode; per hunk, the source lines
(stripped) checked against the window at the hunk's start moved by the
shift, then the removals taken out from the highest position down (one
`pop` each) and the additions, sorted, put in at their target positions
(one `insert` each; past the end at the end, before the first line at the
top); the lines written back. The diff is read by a small reader of
unified hunks, enough for well-formed diffs such as the inputs.

Before each run the row's file is written anew (not timed); the timed part
is the whole application. A row's result is the file's text afterwards;
timings are the median of the runs in the thread's CPU time, as the native
side counts them.

    apply_diff.py <input.json> <results.json> <timings.json> [runs]
"""
import json
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from result_files import write_results  # noqa: E402

HUNK_HEADER = re.compile(r"@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")


def pieces(text):
    """The text cut after each line feed, the endings kept."""
    return re.findall(r"[^\n]*\n|[^\n]+\Z", text)


def header_name(line):
    return line[4:].rstrip("\r\n").split("\t")[0]


def parse(diff):
    """[(path, [(source_start, [(marker, value, source_no, target_no)])])]"""
    files, lines, at = [], pieces(diff), 0
    while at < len(lines):
        line = lines[at]
        if line.startswith("--- ") and at + 1 < len(lines) and lines[at + 1].startswith("+++ "):
            source, target = header_name(line), header_name(lines[at + 1])
            path = target if target != "/dev/null" else source
            prefixed = not source == target == "/dev/null" and \
                (source == "/dev/null" or source.startswith("a/")) and \
                (target == "/dev/null" or target.startswith("b/"))
            if prefixed:
                path = path[2:]
            files.append((path, []))
            at += 2
            continue
        match = HUNK_HEADER.match(line)
        if not match:
            at += 1
            continue
        source_no, source_left = int(match[1]), int(match[2] or 1)
        target_no, target_left = int(match[3]), int(match[4] or 1)
        body = []
        at += 1
        while at < len(lines) and (source_left or target_left or lines[at].startswith("\\")):
            line = lines[at]
            at += 1
            if line.startswith("\\"):
                marker, value, s, t = body[-1]
                body[-1] = (marker, value.rstrip("\n").rstrip("\r"), s, t)
                continue
            marker, value = (" ", line) if line in ("\n", "\r\n") else (line[0], line[1:])
            s = t = None
            if marker != "+":
                s, source_no, source_left = source_no, source_no + 1, source_left - 1
            if marker != "-":
                t, target_no, target_left = target_no, target_no + 1, target_left - 1
            body.append((marker, value, s, t))
        files[-1][1].append((int(match[1]), body))
    return files


def apply_hunk(source_start, body, shift, file_path, current):
    source_lines = [value.strip() for marker, value, _, _ in body if marker != "+"]
    if not source_lines and current:
        raise RuntimeError("New file actually exists")
    hunk_start = source_start
    hunk_end = source_start + len(source_lines)
    start, end = hunk_start - 1 + shift, hunk_end - 1 + shift
    content_snippet = [line.strip() for line in current[start:end]] if start >= 0 else []
    if content_snippet != source_lines:
        raise RuntimeError("Current content does not match the expected content for %s." % file_path)
    lines_to_add, lines_to_remove = [], set()
    for marker, value, source_line_no, target_line_no in body:
        if marker == "+":
            lines_to_add.append((target_line_no - 1, value))
        elif marker == "-":
            lines_to_remove.add(source_line_no - 1 + shift)
    lines_to_add.sort()
    for position in sorted(lines_to_remove, reverse=True):
        if 0 <= position < len(current):
            current.pop(position)
    for position, text in lines_to_add:
        if position <= len(current):
            current.insert(max(position, 0), text)
        else:
            current.append(text)


def apply_patch(diff, repo_dir):
    for path, hunks in parse(diff):
        file_path = os.path.join(repo_dir, path.lstrip("/"))
        current = []
        if os.path.exists(file_path):
            with open(file_path, encoding="utf-8") as f:
                current = f.readlines()
        lines_read = len(current)
        for source_start, body in hunks:
            apply_hunk(source_start, body, len(current) - lines_read, file_path, current)
        with open(file_path, "w", encoding="utf-8") as f:
            f.writelines(current)


def main(argv):
    runs = max(1, int(argv[4])) if len(argv) > 4 else 5
    with open(argv[1], encoding="utf-8") as f:
        rows = json.load(f)
    results, timings = {}, {}
    with tempfile.TemporaryDirectory(prefix="apply_diff_reference.") as folder:
        file_path = os.path.join(folder, "file.txt")
        for name, row in rows.items():
            times = []
            for _ in range(runs):
                with open(file_path, "wb") as f:
                    f.write(row["file"].encode("utf-8"))
                start = time.thread_time()
                apply_patch(row["diff"], folder)
                times.append((time.thread_time() - start) * 1000)
            with open(file_path, "rb") as f:
                results[name] = f.read().decode("utf-8")
            timings[name] = statistics.median(times)
    write_results(argv, results, timings)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
