#!/usr/bin/env python3
"""Inputs of the changed-line benchmark: pairs of JavaScript texts (before,
after), as JSON on standard output.

    make_changed_lines_inputs.py generated <pairs> <seed>
        generated files of 50 to 3,000 lines, each edited by insertions,
        deletions, similar and dissimilar replacements
    make_changed_lines_inputs.py packages <folder> <seed>
        the JavaScript files below <folder> (the pinned npm packages) of 50 to
        3,000 lines with no line over 1,000 characters, edited the same way

Output: {"pairs": [{"name", "before", "after"}]}. The same arguments give the
same file.
"""
import json
import os
import random
import sys

NAMES = ["user", "session", "item", "list", "token", "route", "state", "view", "model", "cache", "query", "data",
         "render", "fetch", "load", "save", "parse", "build", "auth", "config", "event", "handler", "value"]
NON_ASCII = ["Über", "café", "naïve", "Straße", "日本語", "größe", "déjà", "ñandú"]
TAGS = ["Button", "List", "Item", "Header", "div", "span", "Modal"]


def name(rng):
    first, second = rng.choice(NAMES), rng.choice(NAMES)
    return first + second.capitalize() if rng.random() < 0.7 else first


def call(rng, depth=0):
    args = [name(rng) if rng.random() < 0.7 or depth > 1 else call(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    callee = name(rng) if rng.random() < 0.6 else "%s.%s" % (name(rng), name(rng))
    return "%s(%s)" % (callee, ", ".join(args))


def block(rng, indent):
    """A few lines of code-like JavaScript at one indentation."""
    pad = "  " * indent
    kind = rng.random()
    if kind < 0.30:
        return [pad + "const %s = %s;" % (name(rng), call(rng))]
    if kind < 0.45:
        return [pad + "%s;" % call(rng)]
    if kind < 0.55:
        return [pad + "%s(() => {" % name(rng), pad + "  %s;" % call(rng), pad + "});"]
    if kind < 0.62:
        return [pad + "if (%s) {" % name(rng), pad + "  return %s;" % call(rng), pad + "}"]
    if kind < 0.70:
        tag = rng.choice(TAGS)
        return [pad + "return (", pad + "  <%s %s={%s} />" % (tag, name(rng), name(rng)), pad + ");"]
    if kind < 0.76:
        return [pad + "// %s %s %s" % (rng.choice(NON_ASCII), name(rng), rng.choice(NON_ASCII))]
    if kind < 0.84:
        return [""]
    if kind < 0.92:
        return [pad + "}"]
    if kind < 0.995:
        return [pad + "return %s;" % name(rng)]
    # A long line: a string literal of several hundred characters.
    return [pad + "const text = '%s';" % " ".join(name(rng) for _ in range(rng.randint(60, 120)))]


def generated_file(rng, size):
    lines = ["import { %s, %s } from './%s';" % (name(rng), name(rng), name(rng)) for _ in range(rng.randint(1, 6))]
    lines.append("")
    while len(lines) < size:
        lines.append("export function %s(%s, %s) {" % (name(rng), name(rng), name(rng)))
        for _ in range(rng.randint(3, 25)):
            lines.extend(block(rng, 1))
        lines.append("}")
        lines.append("")
    return lines[:size]


def similar(rng, line):
    chars = list(line) or ["x"]
    for _ in range(max(1, len(chars) // 15)):
        chars[rng.randrange(len(chars))] = rng.choice("abcxyz;")
    return "".join(chars)


def edited(rng, lines):
    lines = list(lines)
    for _ in range(rng.randint(1, max(1, len(lines) // 60))):
        kind = rng.random()
        at = rng.randrange(len(lines) + 1)
        if kind < 0.25:
            lines[at:at] = block(rng, rng.randint(0, 3))
        elif kind < 0.45:
            del lines[at:at + rng.randint(1, 4)]
        elif kind < 0.75 and at < len(lines):
            lines[at:at + 3] = [similar(rng, line) for line in lines[at:at + 3]]
        else:
            lines[at:at + rng.randint(1, 3)] = block(rng, rng.randint(0, 3))
    return lines


def joined(rng, lines):
    end = "\r\n" if rng.random() < 0.1 else "\n"
    return end.join(lines) + end


def generated(count, seed):
    rng = random.Random(seed)
    pairs = []
    for n in range(count):
        # Sizes skewed towards small files, as in a real project.
        size = int(50 * (60 ** (rng.random() ** 2)))
        before = generated_file(rng, min(size, 3000))
        pairs.append({"name": "generated/%03d.js" % n, "before": joined(rng, before),
                      "after": joined(rng, edited(rng, before))})
    return {"pairs": pairs}


def package_files(folder):
    found = []
    for root, dirs, files in os.walk(folder, followlinks=True):
        dirs.sort()
        for file in sorted(files):
            if not file.endswith(".js"):
                continue
            path = os.path.join(root, file)
            try:
                with open(path, encoding="utf-8", newline="") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            lines = text.splitlines()
            if 50 <= len(lines) <= 3000 and max(map(len, lines)) <= 1000:
                found.append((os.path.relpath(path, folder), lines))
    return sorted(found)


def packages(folder, seed):
    rng = random.Random(seed)
    pairs = []
    for relative, lines in package_files(folder):
        pairs.append({"name": relative, "before": "\n".join(lines) + "\n",
                      "after": "\n".join(edited(rng, lines)) + "\n"})
    return {"pairs": pairs}


def main(argv):
    if len(argv) >= 4 and argv[1] == "generated":
        data = generated(int(argv[2]), int(argv[3]))
    elif len(argv) >= 4 and argv[1] == "packages":
        data = packages(argv[2], int(argv[3]))
        if not data["pairs"]:
            # An input without pairs would time nothing and still compare as identical.
            print("make_changed_lines_inputs.py: no JavaScript file to edit below %s; "
                  "scripts/install-deps.sh installs the pinned packages there" % argv[2], file=sys.stderr)
            return 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    json.dump(data, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
