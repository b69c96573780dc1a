"""The files of the result comparisons. compare_files is the command every
comparison is: <native.json> <reference.json>, "identical" or the first
difference printed, exit status 0 or 1. write_results is how every reference
writes what the comparison reads."""
import json


def compare_files(first_difference, argv):
    with open(argv[1], encoding="utf-8") as a, open(argv[2], encoding="utf-8") as b:
        difference = first_difference(json.load(a), json.load(b))
    print(difference or "identical")
    return 1 if difference else 0


def write_results(argv, results, timings):
    """A reference's closing step: its results into argv[2], its timings in
    milliseconds into argv[3], as the native programs write theirs."""
    with open(argv[2], "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
    with open(argv[3], "w", encoding="utf-8") as f:
        json.dump(timings, f, indent=1)
        f.write("\n")
