#!/usr/bin/env python3
"""Inputs of the editing-engine benchmarks, as JSON on standard output.

    make_edit_inputs.py <seed> [scale]

Code-like lines (identifiers, calls, some non-ASCII words, indentation of 0
to 4 levels, a few blank lines) drawn from the seed; the same arguments give
the same file. `scale` (default 1) divides every count, for a quick check.

    files       3,000-line texts the edits below refer to by index
    diff        pairs of 400-line texts, 15 % of lines changed (diff_main)
    strategies  40-line edits with drift into a file (dmp_apply, dmp_lines_apply)
    flexible    edits that only relative indentation places, and edits that
                nothing places (flexible_search_and_replace)
    hunks       500 hunks of 5 to 200 lines over a file, with the faults of a
                model's hunk, each with the part of the file around it
                (normalize_hunk, make_new_lines_explicit)
"""
import json
import random
import sys

WORDS = ["log", "in", "ses", "sion", "time", "out", "user", "cache", "fetch", "data", "load", "save", "render",
         "item", "list", "query", "token", "auth", "route", "state", "view", "model", "parse", "build", "count",
         "total", "index", "value", "node", "tree", "path", "file", "line", "text", "size", "limit", "retry"]
NON_ASCII = ["Über", "café", "naïve", "Straße", "日本語", "größe", "déjà", "ñandú", "crème", "寿司"]
INDENT = "    "


def ident(rng):
    parts = [rng.choice(WORDS) for _ in range(rng.randint(1, 3))]
    return parts[0] + "".join(p.capitalize() for p in parts[1:])


def code_line(rng):
    a, b, c = ident(rng), ident(rng), ident(rng)
    word = rng.choice(NON_ASCII) if rng.random() < 0.08 else ident(rng)
    return rng.choice([
        "%s = %s(%s, %d)" % (a, b, c, rng.randint(0, 999)),
        "if %s > %s:" % (a, b),
        "for %s in %s.%s():" % (a, b, c),
        "return %s.%s(%r)" % (a, b, word),
        "const %s = await %s(%s);" % (a, b, c),
        "# %s the %s before %s" % (a, word, c),
        "%s.%s += len(%s)" % (a, b, c),
        "raise ValueError(\"%s %s\")" % (word, a),
        "print(f\"{%s} {%s}\")" % (a, b),
    ])


def code_lines(rng, count):
    """`count` lines, each ending in a line feed; indentation walks between 0 and 4 levels."""
    lines = []
    level = 0
    for _ in range(count):
        if rng.random() < 0.07:
            lines.append("\n")
            continue
        level = max(0, min(4, level + rng.choice([-1, 0, 0, 0, 1])))
        lines.append(INDENT * level + code_line(rng) + "\n")
    return lines


def changed_line(rng, line):
    """The line with another statement at the same indentation."""
    indent = line[:len(line) - len(line.lstrip())]
    return indent + code_line(rng) + "\n"


def edited_line(rng, line):
    """The line with one of its words replaced."""
    words = line.split(" ")
    at = rng.randrange(len(words))
    words[at] = ident(rng) + ("\n" if words[at].endswith("\n") else "")
    return " ".join(words)


def diff_pairs(rng, count):
    """Texts of 400 lines and their edits: 15 % of the lines touched, most
    by one word, some removed or added whole."""
    pairs = []
    for _ in range(count):
        lines = code_lines(rng, 400)
        other = []
        for line in lines:
            roll = rng.random()
            if roll < 0.025:
                continue  # removed
            if roll < 0.125:
                other.append(edited_line(rng, line))
            elif roll < 0.15:
                other.extend([line, changed_line(rng, line)])  # one added
            else:
                other.append(line)
        pairs.append({"text1": "".join(lines), "text2": "".join(other)})
    return pairs


def drifted_edit(rng, file_lines, size):
    """A `size`-line search text cut from the file with two lines drifted,
    and its replacement with a few lines changed."""
    start = rng.randrange(0, len(file_lines) - size)
    search = file_lines[start:start + size]
    for at in rng.sample(range(size), 2):
        search[at] = changed_line(rng, search[at])
    replace = list(search)
    for at in sorted(rng.sample(range(1, size - 1), 4)):
        replace[at] = changed_line(rng, replace[at])
    return {"search": "".join(search), "replace": "".join(replace)}


def strategy_edits(rng, files, count):
    edits = []
    for n in range(count):
        edit = drifted_edit(rng, files[n % len(files)], 40)
        edit["file"] = n % len(files)
        edits.append(edit)
    return edits


def reindented_block(rng, file_lines):
    """A block of non-blank lines, indented no less than its first line and
    that by at least one level, written with its first line at the margin."""
    while True:
        size = rng.randint(8, 30)
        start = rng.randrange(0, len(file_lines) - size)
        block = file_lines[start:start + size]
        margin = block[0][:len(block[0]) - len(block[0].lstrip())]
        if margin and all(line.startswith(margin) and line.strip() for line in block):
            return [line[len(margin):] for line in block]


def flexible_edits(rng, files, count):
    edits = []
    for n in range(count):
        index = n % len(files)
        if n % 2 == 0:
            search = reindented_block(rng, files[index])
        else:
            search = code_lines(rng, rng.randint(8, 30))  # nowhere in the file
        replace = list(search)
        at = rng.randrange(len(replace))
        replace[at] = changed_line(rng, replace[at])
        edits.append({"search": "".join(search), "replace": "".join(replace), "file": index})
    return edits


def hunk_lines(rng, window):
    """A model's hunk over the window: true changes, a line removed and added
    back, blank lines with stray spaces, new lines shown as context."""
    hunk = []
    for line in window:
        roll = rng.random()
        if roll < 0.08:
            hunk.extend(["-" + line, "+" + changed_line(rng, line)])
        elif roll < 0.12:
            hunk.extend(["-" + line, "+" + line])
        elif roll < 0.15:
            hunk.append("-" + line)
        elif roll < 0.18:
            hunk.extend([" " + line, "+" + code_line(rng) + "\n"])
        elif roll < 0.20:
            hunk.extend([" " + line, " " + code_line(rng) + "\n"])  # context the file lacks
        elif line == "\n" and roll < 0.6:
            hunk.append(rng.choice(["\n", "    \n", " \t\n"]))
        else:
            hunk.append(" " + line)
    return hunk


def hunks(rng, files, count):
    """Hunks over windows of the files; each comes with the part of its file
    around it (50 lines either side) as the content it is made explicit against."""
    items = []
    for n in range(count):
        lines = files[n % len(files)]
        size = min(rng.randint(5, 200), len(lines) // 2)
        start = rng.randrange(0, len(lines) - size)
        content = "".join(lines[max(0, start - 50):start + size + 50])
        items.append({"content": content, "hunk": hunk_lines(rng, lines[start:start + size])})
    return items


def main(argv):
    rng = random.Random(int(argv[1]))
    scale = int(argv[2]) if len(argv) > 2 else 1
    file_lines = [code_lines(rng, 3000 // scale) for _ in range(4)]
    data = {
        "diff": diff_pairs(rng, max(1, 5 // scale)),
        "strategies": strategy_edits(rng, file_lines, max(1, 6 // scale)),
        "flexible": flexible_edits(rng, file_lines, max(2, 20 // scale)),
        "hunks": hunks(rng, file_lines, max(1, 500 // scale)),
        "files": ["".join(lines) for lines in file_lines],
    }
    json.dump(data, sys.stdout, ensure_ascii=False, indent=0)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv)
