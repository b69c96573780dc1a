#!/usr/bin/python3
"""The search-and-replace benchmark command in Python, over Debian's
diff_match_patch (python3-diff-match-patch): the reference that the native
`search_replace` program is compared with, for its matrix and its speed, and
the maker of tests/data/sr_cases/expected.txt. bench/reference/edit_engines.py
builds on its engine.

    search_replace.py <case folder>...

It follows the engine's rules step for step: the four preprocessing rows
(strip blank lines, relative indentation), the line strategy over the
library, the output files "original.<method>", the graded and sorted matrix.
An error ends the run with "search_replace: <message>" on standard error, no
matrix and exit status 1, as the native program does.
"""
import os
import sys

from diff_match_patch import diff_match_patch


class SearchTextNotUnique(ValueError):
    pass


ALL_PREPROCS = [
    (False, False, False),
    (True, False, False),
    (False, True, False),
    (True, True, False),
]
ARROW = "\u2190"


def search_and_replace(texts):
    search_text, replace_text, original_text = texts
    occurrences = original_text.count(search_text)
    if occurrences > 1:
        raise SearchTextNotUnique()
    if occurrences == 0:
        return None
    return original_text.replace(search_text, replace_text)


def flexible_search_and_replace(texts, strategies):
    for strategy, preprocs in strategies:
        for preproc in preprocs:
            result = try_strategy(texts, strategy, preproc)
            if result:
                return result
    return None


class RelativeIndenter:
    def __init__(self, texts):
        chars = set()
        for text in texts:
            chars.update(text)
        self.marker = ARROW if ARROW not in chars else self.select_unique_marker(chars)

    @staticmethod
    def select_unique_marker(chars):
        for codepoint in range(0x10FFFF, 0x10000, -1):
            marker = chr(codepoint)
            if marker not in chars:
                return marker
        raise ValueError("Could not find a unique marker")

    def make_relative(self, text):
        if self.marker in text:
            raise ValueError("Text already contains the outdent marker: " + self.marker)
        output = []
        prev_indent = ""
        for line in text.splitlines(keepends=True):
            bare = line.rstrip("\r\n")
            indent_len = len(bare) - len(bare.lstrip())
            indent = line[:indent_len]
            change = indent_len - len(prev_indent)
            if change > 0:
                dent = indent[-change:]
            elif change < 0:
                dent = self.marker * -change
            else:
                dent = ""
            output.append(dent + "\n" + line[indent_len:])
            prev_indent = indent
        return "".join(output)

    def make_absolute(self, text):
        lines = text.splitlines(keepends=True)
        output = []
        prev_indent = ""
        for i in range(0, len(lines), 2):
            dent = lines[i].rstrip("\r\n")
            non_indent = lines[i + 1]
            if dent.startswith(self.marker):
                indent = prev_indent[:-len(dent)]
            else:
                indent = prev_indent + dent
            output.append(non_indent if not non_indent.rstrip("\r\n") else indent + non_indent)
            prev_indent = indent
        result = "".join(output)
        if self.marker in result:
            raise ValueError("Error transforming text back to absolute indents")
        return result


def relative_indent(texts):
    indenter = RelativeIndenter(texts)
    return indenter, [indenter.make_relative(text) for text in texts]


def reverse_lines(text):
    return "".join(reversed(text.splitlines(keepends=True)))


def strip_blank_lines(texts):
    return [text.strip("\n") + "\n" for text in texts]


def try_strategy(texts, strategy, preproc):
    strip, relative, reverse = preproc
    if strip:
        texts = strip_blank_lines(texts)
    if relative:
        indenter, texts = relative_indent(texts)
    if reverse:
        texts = [reverse_lines(text) for text in texts]
    result = strategy(texts)
    if result and reverse:
        result = reverse_lines(result)
    if result and relative:
        try:
            result = indenter.make_absolute(result)
        except ValueError:
            return None
    return result


def lines_to_chars(lines, mapping):
    return "".join(mapping[ord(c)] for c in lines)


def dmp_lines_apply_steps(texts, engine_class=diff_match_patch):
    """The line strategy step by step: its result, and beside it the patches
    (over line characters) and what applying them gave (text and flags)."""
    for text in texts:
        assert text.endswith("\n"), text
    search_text, replace_text, original_text = texts
    dmp = engine_class()
    dmp.Diff_Timeout = 5
    dmp.Match_Threshold = 0.1
    dmp.Match_Distance = 100000
    dmp.Match_MaxBits = 32
    dmp.Patch_Margin = 1

    all_text = search_text + replace_text + original_text
    all_lines, _, mapping = dmp.diff_linesToChars(all_text, "")
    assert len(all_lines) == len(all_text.splitlines())
    search_num = len(search_text.splitlines())
    replace_num = len(replace_text.splitlines())
    original_num = len(original_text.splitlines())
    search_lines = all_lines[:search_num]
    replace_lines = all_lines[search_num:search_num + replace_num]
    original_lines = all_lines[search_num + replace_num:]
    assert len(search_lines) == search_num
    assert len(replace_lines) == replace_num
    assert len(original_lines) == original_num

    diff = dmp.diff_main(search_lines, replace_lines, None)
    dmp.diff_cleanupSemantic(diff)
    dmp.diff_cleanupEfficiency(diff)
    patches = dmp.patch_make(search_lines, diff)
    new_lines, flags = dmp.patch_apply(patches, original_lines)
    new_text = lines_to_chars(new_lines, mapping)
    return (None if False in flags else new_text), patches, new_text, flags


def dmp_lines_apply(texts, remap=True):
    return dmp_lines_apply_steps(texts)[0]


STRATEGIES = [(dmp_lines_apply, ALL_PREPROCS)]
SHORT_NAMES = {
    "search_and_replace": "sr",
    "git_cherry_pick_osr_onto_o": "cp_o",
    "git_cherry_pick_sr_onto_so": "cp_so",
    "dmp_apply": "dmp",
    "dmp_lines_apply": "dmpl",
}
COLOURS = {"pass": "\x1b[102;30m", "WRONG": "\x1b[101;30m", "fail": "\x1b[103;30m"}


def method_name(strategy, preproc):
    strip, relative, reverse = preproc
    name = SHORT_NAMES[strategy.__name__]
    if strip or relative:
        name += "_"
    return name + ("s" if strip else "") + ("i" if relative else "") + ("r" if reverse else "")


def read_text(fname):
    with open(fname, encoding="utf-8") as f:
        return f.read()


def proc(dname):
    try:
        texts = [read_text(os.path.join(dname, name)) for name in ("search", "replace", "original")]
    except FileNotFoundError:
        return None
    patched = {}
    for strategy, preprocs in STRATEGIES:
        for preproc in preprocs:
            patched[method_name(strategy, preproc)] = try_strategy(texts, strategy, preproc)
    results = []
    for method, result in patched.items():
        out_fname = os.path.join(dname, "original." + method)
        if os.path.lexists(out_fname):
            os.unlink(out_fname)
        if result:
            with open(out_fname, "w", encoding="utf-8") as f:
                f.write(result)
            word = "pass" if result == read_text(os.path.join(dname, "correct")) else "WRONG"
        else:
            word = "fail"
        results.append((method, word))
    return results


def colorize_result(result):
    return COLOURS[result] + result + "\x1b[0m" if result in COLOURS else result


def label(dname):
    return os.path.basename(dname.rstrip("/"))


def main(dnames):
    all_results = []
    for at, dname in enumerate(dnames, 1):
        for method, word in proc(dname) or []:
            all_results.append((dname, method, word))
        sys.stderr.write("\r%d/%d" % (at, len(dnames)))
    if dnames:
        sys.stderr.write("\n")
    methods = list(dict.fromkeys(method for _, method, _ in all_results))
    pass_counts = {dname: 0 for dname in dnames}
    matrix = {dname: {method: "" for method in methods} for dname in dnames}
    for dname, method, word in all_results:
        pass_counts[dname] += word == "pass"
        matrix[dname][method] = word
    lines = ["Directory           " + "".join("{:<9}".format(method) for method in methods)]
    for dname in sorted(dnames, key=lambda d: pass_counts[d], reverse=True):
        cells = ""
        for method in methods:
            coloured = colorize_result(matrix[dname][method])
            cells += "{:<{}}".format(coloured, 9 + len(coloured) - len(matrix[dname][method]))
        lines.append("{:<20}".format(label(dname)) + cells)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Exception as error:  # every error ends the run the same way
        sys.stderr.write("search_replace: %s\n" % (str(error) or type(error).__name__))
        sys.exit(1)
