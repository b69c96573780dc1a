#!/usr/bin/env python3
"""Reading a JSON document from outside, in Python, over the same input as
bench/json_read_bench.cpp: json.loads of each line of the input, the
reference that the native reader is compared with, for what it reads and
its speed.

A line's result is what was read: every key in the order read, depth first
(a member's key, then its value), and how many values of each kind it holds.
Timings are the median of the runs in the thread's CPU time, as the native
side counts them.

    json_read.py <input.json> <results.json> <timings.json> [runs]
"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from result_files import write_results  # noqa: E402


def kind_of(value):
    if isinstance(value, dict):
        return "object"
    if isinstance(value, list):
        return "array"
    if isinstance(value, str):
        return "string"
    if isinstance(value, bool):
        return "boolean"
    if value is None:
        return "null"
    return "number"


def walk(value, keys, kinds):
    kinds[kind_of(value)] += 1
    if isinstance(value, dict):
        for key, member in value.items():
            keys.append(key)
            walk(member, keys, kinds)
    elif isinstance(value, list):
        for element in value:
            walk(element, keys, kinds)


def summary(document):
    keys = []
    kinds = dict.fromkeys(("object", "array", "string", "number", "boolean", "null"), 0)
    walk(document, keys, kinds)
    return {"keys": keys, "kinds": kinds}


def main(argv):
    runs = max(1, int(argv[4])) if len(argv) > 4 else 5
    with open(argv[1], encoding="utf-8") as f:
        lines = json.load(f)
    results, timings = {}, {}
    for name, line in lines.items():
        times = []
        for _ in range(runs):
            start = time.thread_time()
            document = json.loads(line)
            times.append((time.thread_time() - start) * 1000)
        results[name] = summary(document)
        timings[name] = statistics.median(times)
    write_results(argv, results, timings)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
