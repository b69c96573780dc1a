#!/usr/bin/env python3
"""Inputs of the related-commit benchmark, as JSON on standard output.

    make_inputs.py generated <commits> <seed>   a generated history of code-like commits
    make_inputs.py history <repository> <commit> <commits>
                                                 the history of a git repository up to a commit

Both carry the queries the rankings are asked: a diff, a failure phrase, a
search string and the search modes. The same arguments give the same file.
"""
import json
import random
import subprocess
import sys

MODES = ["content", "message", "files", "both"]
SYLLABLES = ["log", "in", "ses", "sion", "time", "out", "user", "cache", "fetch", "data", "load", "save", "render",
             "item", "list", "query", "token", "auth", "route", "state", "view", "model", "parse", "build"]
NON_ASCII = ["Über", "café", "naïve", "Straße", "日本語", "größe", "déjà", "ñandú"]
KEYWORDS_JS = ["const", "let", "var", "function", "return", "if", "await"]
VERBS = ["Fix", "Add", "Refactor", "Handle", "Improve", "Remove", "Update"]


class Vocabulary:
    """Identifiers drawn with a skewed (Zipf-like) frequency."""

    def __init__(self, rng, size=400):
        self.rng = rng
        words = set()
        while len(words) < size:
            parts = [rng.choice(SYLLABLES) for _ in range(rng.randint(1, 3))]
            style = rng.random()
            if style < 0.4:
                word = parts[0] + "".join(p.capitalize() for p in parts[1:])
            elif style < 0.8:
                word = "_".join(parts)
            else:
                word = "".join(p.capitalize() for p in parts)
            words.add(word)
        self.words = sorted(words)
        self.weights = [1.0 / (rank + 1) for rank in range(len(self.words))]

    def pick(self):
        return self.rng.choices(self.words, self.weights)[0]


def code_line(rng, vocab):
    kind = rng.random()
    a, b, c = vocab.pick(), vocab.pick(), vocab.pick()
    if kind < 0.15:
        return "%s %s = %s(%s, %s);" % (rng.choice(["const", "let", "var"]), a, b, c, vocab.pick())
    if kind < 0.25:
        return "function %s(%s) {" % (a, b)
    if kind < 0.35:
        return "def %s(%s, %s):" % (a, b, c)
    if kind < 0.40:
        return "class %s:" % a.capitalize()
    if kind < 0.45:
        return "# %s %s %s" % (rng.choice(NON_ASCII), a, rng.choice(NON_ASCII))
    if kind < 0.70:
        return "    return %s.%s(%s)" % (a, b, c)
    return "    %s = %s + %s * %d" % (a, b, c, rng.randint(0, 99))


def patch(rng, vocab, changed):
    lines = ["@@ -1,%d +1,%d @@" % (changed, changed)]
    for _ in range(changed):
        roll = rng.random()
        sign = "+" if roll < 0.5 else "-" if roll < 0.8 else " "
        lines.append(sign + code_line(rng, vocab))
    return "\n".join(lines)


def generated(count, seed):
    rng = random.Random(seed)
    vocab = Vocabulary(rng)
    paths = ["src/%s/%s.%s" % (vocab.pick(), vocab.pick(), rng.choice(["js", "py", "ts"])) for _ in range(150)]
    commits = []
    for n in range(count):
        files = []
        for path in rng.sample(paths, rng.randint(1, 5)):
            files.append({"filename": path, "status": "modified", "patch": patch(rng, vocab, rng.randint(10, 200))})
        message = "%s %s %s in %s" % (rng.choice(VERBS), vocab.pick(), vocab.pick(), vocab.pick())
        if rng.random() < 0.1:
            message += "\n\n" + rng.choice(NON_ASCII) + " " + vocab.pick()
        commits.append({"sha": "%040x" % rng.getrandbits(160), "message": message, "files": files})
    # One very long line, in the middle of the history.
    long_line = "+" + " ".join(vocab.pick() for _ in range(700))[:4999]
    commits[count // 2]["files"][0]["patch"] += "\n" + long_line
    diff_files = rng.sample(paths, 6)
    diff = "\n".join("diff --git a/%s b/%s\n--- a/%s\n+++ b/%s\n%s" % (p, p, p, p, patch(rng, vocab, 50))
                     for p in diff_files)
    term = vocab.words[0]
    return {"repo": "bench/generated", "branch": "main", "commits": commits, "diff": diff,
            "phrase": "%s fails with a timeout when the %s expires" % (term, vocab.words[1]),
            "search_string": "%s %s" % (term, vocab.words[2]), "modes": MODES}


def git(repository, *args):
    return subprocess.run(["git", "-C", repository, *args], check=True, capture_output=True).stdout.decode(
        "utf-8", "replace")


def history(repository, commit, count):
    """The commits up to `commit`, newest first, each with its files' patches."""
    shas = git(repository, "rev-list", "--no-merges", "-n", str(count), commit).split()
    commits = []
    for sha in shas:
        message = git(repository, "log", "-1", "--format=%B", sha)
        files = []
        for block in git(repository, "show", "--format=", "--no-color", "-p", sha).split("\ndiff --git ")[0:]:
            block = block[len("diff --git "):] if block.startswith("diff --git ") else block
            if not block.strip():
                continue
            header, _, rest = block.partition("\n")
            name = header.split(" b/", 1)[-1]
            status = "added" if "\nnew file mode" in "\n" + rest[:200] else \
                "removed" if "\ndeleted file mode" in "\n" + rest[:200] else "modified"
            at = rest.find("@@")
            files.append({"filename": name, "status": status, "patch": rest[at:] if at >= 0 else None})
        commits.append({"sha": sha, "message": message, "files": files})
    diff = git(repository, "show", "--format=", "--no-color", "-p", shas[0])
    return {"repo": "bench/history", "branch": "main", "commits": commits, "diff": diff,
            "phrase": "the build fails when a batch holds two files with the same local name",
            "search_string": "batch", "modes": MODES}


def main(argv):
    if len(argv) >= 4 and argv[1] == "generated":
        data = generated(int(argv[2]), int(argv[3]))
    elif len(argv) >= 5 and argv[1] == "history":
        data = history(argv[2], argv[3], int(argv[4]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    json.dump(data, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
