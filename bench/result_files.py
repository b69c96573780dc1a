"""The command every result comparison is: <native.json> <reference.json>,
"identical" or the first difference printed, exit status 0 or 1."""
import json


def compare_files(first_difference, argv):
    with open(argv[1], encoding="utf-8") as a, open(argv[2], encoding="utf-8") as b:
        difference = first_difference(json.load(a), json.load(b))
    print(difference or "identical")
    return 1 if difference else 0
