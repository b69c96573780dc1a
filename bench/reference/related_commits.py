#!/usr/bin/env python3
"""The related-commit finder's three rankings, in Python, over the same input
as bench/related_commits_bench.cpp: the reference that the native finder is
compared with, for its results and its speed.

It follows the finder's rules step for step and takes the same shortcuts,
none of which changes a result:
- the query side (the diff's changed lines, the phrase, the search string) is
  tokenized once per call, not once per commit;
- every regular expression is compiled once, at import.
Counts are keyed by the token text (collections.Counter); the native finder
interns tokens as numbers, which is the same counting. Timings are the median
of the runs in the thread's CPU time, as the native side counts them.

    related_commits.py <input.json> <results.json> <timings.json> [runs]
"""
import json
import math
import os
import re
import statistics
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from result_files import write_results  # noqa: E402

SIMILARITY_STOP_WORDS = frozenset(
    "a an and are as at be but by for from had has have he her his how i if in into is it its just my no nor not "
    "of on or our own so some than that the their them then there these they this to too very was we were what "
    "when which who will with would you your".split())
SEARCH_TERM_STOP_WORDS = frozenset(
    "a an and are at but by for in is of on or the to was were with".split())

TOKEN = re.compile(r"[a-zA-Z_]\w*")
FILE_HEADER = re.compile(r"diff --git a/(.*?) b/")
DECLARATION = re.compile(r"[+-].*?(?:def |class |function |const |let |var )(\w+)")
CHANGED_LINE = re.compile(r"[+-](?![\+\-])(.+)")
TERM_SEPARATOR = re.compile(r"[^\w\-\.]+")
IDENTIFIER_PATTERNS = [
    (re.compile(r"[+-].*?def\s+(\w+)", re.I), "function", "Function"),
    (re.compile(r"[+-].*?class\s+(\w+)", re.I), "class", "Class"),
    (re.compile(r"[+-].*?function\s+(\w+)", re.I), "function", "Function"),
    (re.compile(r"[+-].*?const\s+(\w+)", re.I), "constant", "Constant"),
    (re.compile(r"[+-].*?let\s+(\w+)", re.I), "variable", "Variable"),
    (re.compile(r"[+-].*?var\s+(\w+)", re.I), "variable", "Variable"),
]
CODE_CONTEXT_NAMES = ["Code identifier", "Function definition", "Class definition", "Variable assignment",
                      "Import statement"]
SHARED_IDF = math.log(3 / 3) + 1
SINGLE_IDF = math.log(3 / 2) + 1


def tokenize(text):
    return [t for t in TOKEN.findall(text.lower()) if len(t) > 1 and t not in SIMILARITY_STOP_WORDS]


def counted(text):
    return Counter(tokenize(text))


def tfidf_cosine(a, b):
    """The TF-IDF cosine of two counted texts that are the whole corpus."""
    if not a or not b:
        return 0.0
    dot = norm_a = norm_b = 0.0
    for term, count in a.items():
        other = b.get(term)
        if other:
            wa, wb = count * SHARED_IDF, other * SHARED_IDF
            dot += wa * wb
            norm_a += wa * wa
        else:
            norm_a += (count * SINGLE_IDF) ** 2
    for term, count in b.items():
        norm_b += (count * (SHARED_IDF if term in a else SINGLE_IDF)) ** 2
    denom = math.sqrt(norm_a) * math.sqrt(norm_b)
    return dot / denom if denom > 0 else 0.0


# ---- the history ----

def commit_info(record):
    parts = []
    for file in record["files"]:
        body = file.get("patch") or "# (no textual patch available; status=%s)" % (file.get("status") or "unknown")
        parts.append("--- a/%s\n+++ b/%s\n%s" % (file["filename"], file["filename"], body))
    return {"sha": record["sha"], "message": (record.get("message") or "").strip(), "diff": "\n".join(parts),
            "paths": [file["filename"] for file in record["files"]]}


def history(data):
    return [commit_info(record) for record in data["commits"]]


def ranked(results):
    return sorted(results, key=lambda r: r["score"], reverse=True)


# ---- by diff ----

def find_commits_by_diff(data, git_diff):
    files = set(FILE_HEADER.findall(git_diff))
    functions = set(DECLARATION.findall(git_diff))
    lines = [line for line in (c.strip() for c in CHANGED_LINE.findall(git_diff)) if line]
    diff_counts = counted(" ".join(lines)) if lines else None
    results = []
    for commit in history(data):
        matching_files = sorted(files & set(commit["paths"]))
        matching_functions = sorted(functions & set(DECLARATION.findall(commit["diff"])))
        score = 3.0 * len(matching_files) + 2.0 * len(matching_functions)
        if diff_counts is not None:
            content = " ".join(CHANGED_LINE.findall(commit["diff"]))
            if content:
                score += tfidf_cosine(diff_counts, counted(content))
        if score > 0:
            results.append({"sha": commit["sha"], "score": score, "matching_files": matching_files,
                            "matching_functions": matching_functions})
    return ranked(results)


# ---- by text ----

def search_related_commits(data, phrase):
    phrase_counts = counted(phrase)
    results = []
    for commit in history(data):
        similarity = tfidf_cosine(phrase_counts, counted(commit["message"] + " " + commit["diff"]))
        if similarity > 0:
            results.append({"sha": commit["sha"], "score": similarity})
    return ranked(results)


# ---- by search string ----

def extract_search_terms(search_string):
    return [piece for piece in TERM_SEPARATOR.split(search_string.strip())
            if len(piece) > 2 and piece.lower() not in SEARCH_TERM_STOP_WORDS]


class Query:
    def __init__(self, search_string):
        self.string = search_string
        self.terms = extract_search_terms(search_string)
        self.lowered = search_string.lower()
        self.lowered_terms = [term.lower() for term in self.terms]
        self.term_words = [re.compile(r"\b" + re.escape(term) + r"\b", re.I) for term in self.terms]
        escaped = re.escape(search_string)
        self.contexts = [re.compile(p, re.I) for p in (r"\b" + escaped + r"\b", r"def\s+.*" + escaped,
                                                      r"class\s+.*" + escaped, escaped + r"\s*=",
                                                      "import.*" + escaped)]
        self.counts = counted(search_string)


def search_in_message(message, q):
    score, matches = 0, []
    if q.lowered in message.lower():
        score += 8
        matches.append("Exact match in message: '%s'" % q.string)
    for term, pattern in zip(q.terms, q.term_words):
        if pattern.search(message):
            score += 3
            matches.append("Message contains: '%s'" % term)
    return score, matches


def search_in_files(diff, q):
    score, matches = 0, []
    for path in FILE_HEADER.findall(diff):
        lowered = path.lower()
        if q.lowered in lowered:
            score += 6
            matches.append("File path match: " + path)
        for term, lowered_term in zip(q.terms, q.lowered_terms):
            if lowered_term in lowered:
                score += 2
                matches.append("File contains term '%s': %s" % (term, path))
    return score, matches


def search_in_functions(diff, q):
    score, matches = 0, []
    for pattern, kind, capitalised in IDENTIFIER_PATTERNS:
        for identifier in pattern.findall(diff):
            lowered = identifier.lower()
            if lowered == q.lowered:
                score += 8
                matches.append("Exact %s match: %s" % (kind, identifier))
            elif q.lowered in lowered:
                score += 4
                matches.append("Partial %s match: %s" % (kind, identifier))
            for term, lowered_term in zip(q.terms, q.lowered_terms):
                if lowered_term in lowered:
                    score += 2
                    matches.append("%s contains '%s': %s" % (capitalised, term, identifier))
    return score, matches


def search_in_content(diff, q):
    score, matches = 0, []
    if q.lowered in diff.lower():
        score += 10
        matches.append("Exact match: '%s'" % q.string)
    for term, pattern in zip(q.terms, q.term_words):
        count = len(pattern.findall(diff))
        if count > 0:
            score += 2 * count
            matches.append("Term '%s': %d occurrences" % (term, count))
    for name, pattern in zip(CODE_CONTEXT_NAMES, q.contexts):
        if pattern.search(diff):
            score += 5
            matches.append(name + " match")
    return score, matches


def calculate_similarity(diff, q):
    if not diff.strip() or not q.counts:
        return 0.0
    lines = [line for line in (c.strip() for c in CHANGED_LINE.findall(diff)) if line]
    if not lines:
        return 0.0
    return 3.0 * tfidf_cosine(q.counts, counted(" ".join(lines)))


MODES = {
    "content": ("content", "similarity"),
    "message": ("message",),
    "files": ("files",),
    "functions": ("functions",),
    "both": ("content", "message", "files", "functions", "similarity"),
}


def find_commits_by_string(data, search_string, mode):
    q = Query(search_string)
    scorers = MODES.get(mode, ())
    results = []
    for commit in history(data):
        diff, message = commit["diff"], commit["message"]
        score = 0.0
        details = {"content_matches": [], "message_matches": [], "file_matches": [], "function_matches": []}
        if "content" in scorers:
            points, details["content_matches"] = search_in_content(diff, q)
            score += points
        if "message" in scorers:
            points, details["message_matches"] = search_in_message(message, q)
            score += 1.5 * points
        if "files" in scorers:
            headers = "\n".join("diff --git a/%s b/%s" % (p, p) for p in commit["paths"])
            points, details["file_matches"] = search_in_files(headers, q)
            score += 2.0 * points
        if "functions" in scorers:
            points, details["function_matches"] = search_in_functions(diff, q)
            score += 2.5 * points
        if "similarity" in scorers:
            score += calculate_similarity(diff, q)
        if score > 0:
            lowered_diff, lowered_message = diff.lower(), message.lower()
            found = sum(1 for t in q.lowered_terms if t in lowered_diff or t in lowered_message)
            results.append(dict({"sha": commit["sha"], "score": score}, **details, search_terms_found=found))
    return ranked(results)


def timed(runs, ranking):
    times, results = [], None
    for _ in range(runs):
        start = time.thread_time()
        results = ranking()
        times.append((time.thread_time() - start) * 1000.0)
    return results, statistics.median(times)


def main(argv):
    if len(argv) < 4:
        print("usage: related_commits.py <input.json> <results.json> <timings.json> [runs]", file=sys.stderr)
        return 2
    runs = max(1, int(argv[4])) if len(argv) > 4 else 5
    with open(argv[1], encoding="utf-8") as f:
        data = json.load(f)
    rankings = [("diff", lambda: find_commits_by_diff(data, data["diff"])),
                ("text", lambda: search_related_commits(data, data["phrase"]))]
    for mode in data["modes"]:
        rankings.append(("string " + mode, lambda mode=mode: find_commits_by_string(data, data["search_string"], mode)))
    results, timings = {}, {}
    for name, ranking in rankings:
        results[name], timings[name] = timed(runs, ranking)
    write_results(argv, results, timings)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
