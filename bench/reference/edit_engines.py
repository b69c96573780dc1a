#!/usr/bin/python3
"""The editing engines' CPU-heavy operations in Python, over Debian's
diff_match_patch (python3-diff-match-patch 20200713-2) and the standard
library's difflib: the reference that bench/dmp_bench.cpp and
bench/edit_engines_bench.cpp are compared with, for their results and their
speed, on the input of bench/make_edit_inputs.py.

    edit_engines.py <input.json> <results.json> <timings.json> [runs]

Rows, each timed as the median over `runs` of the whole row:
    diff_main               character diff, no time limit, no line speed-up
    dmp_apply remap         the character strategy, patches moved into the original
    dmp_apply               the character strategy, patches at their own positions
    dmp_lines_apply         the line strategy
    flexible_search_and_replace   the exact match under the four preprocessing rows
    normalize_hunk          a hunk derived afresh from its two sides
    make_new_lines_explicit a hunk's context lines the file lacks made added lines

Beside each strategy's result the patches it made and what patch
application gave (text and flags) are written, so that a difference shows
where it starts. The timings file holds, per row, the median pass in the
thread's CPU time ("ms") and the slowest single diff in wall time
("slowest", ms): a diff that took its time limit (5 s) may have been cut
short, which voids the row.
"""
import difflib
import json
import os
import statistics
import sys
import time

from diff_match_patch import diff_match_patch as library_engine

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from result_files import write_results  # noqa: E402
import search_replace as engine  # noqa: E402  the search-and-replace engine and the line strategy

SLOWEST_DIFF = [0.0]  # ms, wall time, since the row began


class diff_match_patch(library_engine):
    """The library's engine, every outermost diff timed: one that took the
    time limit may have been cut short."""
    depth = 0

    def diff_main(self, *args, **kwargs):
        diff_match_patch.depth += 1
        start = time.perf_counter()
        try:
            return super().diff_main(*args, **kwargs)
        finally:
            diff_match_patch.depth -= 1
            if diff_match_patch.depth == 0:
                SLOWEST_DIFF[0] = max(SLOWEST_DIFF[0], (time.perf_counter() - start) * 1000)


# ---- diff-match-patch strategies -------------------------------------------------------

def tidy_diff(dmp, text1, text2):
    diff = dmp.diff_main(text1, text2, None)
    dmp.diff_cleanupSemantic(diff)
    dmp.diff_cleanupEfficiency(diff)
    return diff


def map_patches(texts, patches):
    search_text, _, original_text = texts
    dmp = diff_match_patch()
    dmp.Diff_Timeout = 5
    diff_s_o = dmp.diff_main(search_text, original_text)
    for patch in patches:
        start1, start2 = patch.start1, patch.start2
        patch.start1 = dmp.diff_xIndex(diff_s_o, start1)
        patch.start2 = dmp.diff_xIndex(diff_s_o, start2)
    return patches


def dmp_apply_steps(texts, remap):
    """The character strategy: its result, its patches and what applying them gave."""
    search_text, replace_text, original_text = texts
    dmp = diff_match_patch()
    dmp.Diff_Timeout = 5
    dmp.Match_Threshold = 0.95 if remap else 0.5
    dmp.Match_Distance = 500 if remap else 100000
    dmp.Match_MaxBits = 128 if remap else 32
    dmp.Patch_Margin = 32 if remap else 8
    patches = dmp.patch_make(search_text, tidy_diff(dmp, search_text, replace_text))
    if remap:
        map_patches(texts, patches)
    text, flags = dmp.patch_apply(patches, original_text)
    return (None if False in flags else text), patches, text, flags


def code_points(text):
    return [ord(c) for c in text]


def patches_json(patches, line_chars):
    shown = code_points if line_chars else (lambda text: text)
    return [{"start1": p.start1, "start2": p.start2, "length1": p.length1, "length2": p.length2,
             "diffs": [[op, shown(text)] for op, text in p.diffs]} for p in patches]


# ---- hunks -------------------------------------------------------------------------------

def hunk_to_before_after(hunk, lines=False):
    before, after = [], []
    for line in hunk:
        op, text = (" ", line) if len(line) < 2 else (line[0], line[1:])
        if op == " ":
            before.append(text)
            after.append(text)
        elif op == "-":
            before.append(text)
        elif op == "+":
            after.append(text)
    if lines:
        return before, after
    return "".join(before), "".join(after)


def cleanup_pure_whitespace_lines(lines):
    return [line if line.strip() else line[len(line.rstrip("\r\n")):] for line in lines]


def whole_context_diff(before, after):
    return list(difflib.unified_diff(before, after, n=max(len(before), len(after))))[3:]


def normalize_hunk(hunk):
    before, after = hunk_to_before_after(hunk, lines=True)
    return whole_context_diff(cleanup_pure_whitespace_lines(before), cleanup_pure_whitespace_lines(after))


def diff_lines(search_text, replace_text):
    dmp = diff_match_patch()
    dmp.Diff_Timeout = 5
    search_lines, replace_lines, mapping = dmp.diff_linesToChars(search_text, replace_text)
    diff = tidy_diff(dmp, search_lines, replace_lines)
    dmp.diff_charsToLines(diff, mapping)
    marked = []
    for op, text in diff:
        mark = "-" if op < 0 else "+" if op > 0 else " "
        marked.extend(mark + line for line in text.splitlines(keepends=True))
    return marked


JUST_SEARCH_AND_REPLACE = [(engine.search_and_replace, engine.ALL_PREPROCS)]


def directly_apply_hunk(content, hunk):
    before, after = hunk_to_before_after(hunk)
    if not before:
        return None
    before_lines, _ = hunk_to_before_after(hunk, lines=True)
    if len("".join(line.strip() for line in before_lines)) < 10 and content.count(before) > 1:
        return None
    try:
        return engine.flexible_search_and_replace([before, after, content], JUST_SEARCH_AND_REPLACE)
    except engine.SearchTextNotUnique:
        return None


def make_new_lines_explicit(content, hunk):
    before, after = hunk_to_before_after(hunk)
    back_diff = [line for line in diff_lines(before, content) if line[0] != "+"]
    new_before = directly_apply_hunk(before, back_diff)
    if not new_before or len(new_before.strip()) < 10:
        return hunk
    before_lines = before.splitlines(keepends=True)
    new_before_lines = new_before.splitlines(keepends=True)
    if len(before_lines) * 0.66 > len(new_before_lines):
        return hunk
    return whole_context_diff(new_before_lines, after.splitlines(keepends=True))


# ---- the rows ------------------------------------------------------------------------------

def flexible(texts):
    try:
        return {"result": engine.flexible_search_and_replace(texts, JUST_SEARCH_AND_REPLACE), "error": None}
    except engine.SearchTextNotUnique:
        return {"result": None, "error": "SearchTextNotUnique"}


def strategy_json(line_chars):
    def shown(outcome):
        result, patches, text, flags = outcome
        return {"result": result, "patches": patches_json(patches, line_chars), "text": text, "flags": flags}
    return shown


def as_is(outcome):
    return outcome


def no_limit_diff(pair):
    dmp = diff_match_patch()
    dmp.Diff_Timeout = 0
    return dmp.diff_main(pair["text1"], pair["text2"], False)


def rows(data):
    files = data["files"]
    edits = [[e["search"], e["replace"], files[e["file"]]] for e in data["strategies"]]
    flexible_edits = [[e["search"], e["replace"], files[e["file"]]] for e in data["flexible"]]
    hunks = [(h["content"], h["hunk"]) for h in data["hunks"]]
    return [
        ("diff_main", data["diff"], no_limit_diff, as_is),
        ("dmp_apply remap", edits, lambda t: dmp_apply_steps(t, True), strategy_json(False)),
        ("dmp_apply", edits, lambda t: dmp_apply_steps(t, False), strategy_json(False)),
        ("dmp_lines_apply", edits, lambda t: engine.dmp_lines_apply_steps(t, diff_match_patch), strategy_json(True)),
        ("flexible_search_and_replace", flexible_edits, flexible, as_is),
        ("normalize_hunk", hunks, lambda item: normalize_hunk(item[1]), as_is),
        ("make_new_lines_explicit", hunks, lambda item: make_new_lines_explicit(item[0], item[1]), as_is),
    ]


def timed(runs, items, operation):
    """The results of one pass, the median pass in the thread's CPU time and
    the slowest diff in wall time (the diff time limit's clock), in ms."""
    totals, results = [], None
    SLOWEST_DIFF[0] = 0.0
    for _ in range(runs):
        results, total = [], 0.0
        for item in items:
            cpu_start = time.thread_time()
            results.append(operation(item))
            total += (time.thread_time() - cpu_start) * 1000
        totals.append(total)
    return results, statistics.median(totals), SLOWEST_DIFF[0]


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        data = json.load(f)
    runs = int(argv[4]) if len(argv) > 4 else 5
    results, timings = {}, {}
    for name, items, operation, shown in rows(data):
        outcomes, ms, slowest = timed(runs, items, operation)
        results[name] = [shown(outcome) for outcome in outcomes]
        timings[name] = {"ms": ms, "slowest": slowest}
    write_results(argv, results, timings)


if __name__ == "__main__":
    main(sys.argv)
