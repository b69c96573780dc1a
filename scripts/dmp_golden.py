#!/usr/bin/python3
"""Writes tests/data/dmp_golden/*.json: inputs and the reference library's
outputs for our diff-match-patch port to be compared against.

Run by hand, not by CI (the test reads only the files it writes):

    apt-get install python3-diff-match-patch     # Debian's 20200713-2
    /usr/bin/python3 scripts/dmp_golden.py

The texts are generated from fixed seeds (words, non-ASCII and astral
characters, the control characters the patch padding uses, whole lines)
plus a handful of hand-written edge cases. Every reference call is timed:
each case must stay well under a tenth of its time limit (Diff_Timeout 0
has none; a case with a limit must finish within a tenth of it), so no
result depends on time.

Diff lists are written as [operation, length] spans: with both texts in the
case they fix every diff's text, and they keep the files small. Patch diffs
are written with their texts. A long text derived from a case's text1 (its
text2, a patch target, a patched text) is written as pieces: [start, length]
copies that much of text1, a string stands for itself.

Left out on purpose, where the port decides differently:
  - Patch_Margin 0: the reference's patch_apply cuts the empty padding off
    as text[0:-0] and returns an empty text; the port returns the patched
    text.
"""

import json
import pathlib
import random
import sys
import time

from diff_match_patch import diff_match_patch

REFERENCE = "python3-diff-match-patch 20200713-2"
OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "dmp_golden"

# Pieces of generated texts: ASCII words, accented and non-Latin words,
# astral characters (one element each in the port, one in the reference),
# white space of several kinds and the padding's control characters.
WORDS = [
    "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "int", "return", "if", "else", "for",
    "value", "x", "y", "i", "0", "1", "42", "(", ")", "{", "}", ";", "=", "+", ",", ".", "->", "::",
    "naïve", "café", "Straße", "λόγος", "данные", "数据", "変換", "עברית", "\u00a0", "…",
    "😀", "🚀🚀", "𝔸𝔹ℂ", "\U0010ffff", "\U00010000", "\uffff", "\u0001", "\u0002\u0003", "\u0004", "\t",
]
SPACES = [" ", " ", " ", " ", "\n", "  ", "\t", "\r\n"]
LINES = [
    "int main() {\n", "  return 0;\n", "}\n", "\n", "    x += 1;\n", "// naïve comment\n", "    if (x) {\n",
    "      y = f(x);\n", "    }\n", "# 数据 😀\n", "\t\tdone\n", "\r\n", "a\n", "b\n", "end",
]


def engine(settings):
    dmp = diff_match_patch()
    for key, value in settings.items():
        setattr(dmp, key, value)
    return dmp


def settings_of(**overrides):
    """Every setting of the engine, the library's defaults unless given."""
    base = {
        "Diff_Timeout": 0.0,
        "Diff_EditCost": 4,
        "Match_Threshold": 0.5,
        "Match_Distance": 1000,
        "Patch_DeleteThreshold": 0.5,
        "Patch_Margin": 4,
        "Match_MaxBits": 32,
    }
    base.update(overrides)
    return base


class Timed:
    """Times one case's reference calls against a tenth of its limit."""

    def __init__(self, name, timeout):
        self.name = name
        self.timeout = timeout

    def __enter__(self):
        self.start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        took = time.perf_counter() - self.start
        # Without a limit nothing depends on time; still keep cases quick.
        budget = self.timeout / 10 if self.timeout > 0 else 0.5
        if "-v" in sys.argv:
            print(f"{self.name}: {took:.3f} s of {budget:.3f} s")
        if exc[0] is None and took >= budget:
            sys.exit(f"{self.name}: the reference took {took:.3f} s, over {budget:.3f} s")


def words_text(rng, length):
    parts = []
    size = 0
    while size < length:
        piece = rng.choice(WORDS) + rng.choice(SPACES)
        parts.append(piece)
        size += len(piece)
    return "".join(parts)[:length]


def lines_text(rng, count):
    return "".join(rng.choice(LINES) for _ in range(count))


def alphabet_text(rng, length, alphabet):
    return "".join(rng.choice(alphabet) for _ in range(length))


def mutate(rng, text, edits, longest, pieces=WORDS):
    """`text` with `edits` random insertions, deletions and replacements."""
    for _ in range(edits):
        at = rng.randrange(len(text) + 1)
        cut = rng.randrange(min(longest, len(text) - at) + 1)
        kind = rng.randrange(3)
        new = "" if kind == 0 else "".join(rng.choice(pieces) for _ in range(rng.randrange(1, 4)))
        if kind == 2:
            cut = 0
        text = text[:at] + new + text[at + cut:]
    return text


_PIECES = diff_match_patch()
_PIECES.Diff_Timeout = 0


def pieces(text, base):
    """`text` as copies out of `base` and new strings, when that is shorter."""
    if len(text) < 200:
        return text
    diffs = _PIECES.diff_main(base, text, False)
    _PIECES.diff_cleanupSemantic(diffs)
    out = []
    at = 0
    for op, part in diffs:
        if op == 0 and len(part) >= 16:
            out.append([at, len(part)])
        elif op != -1:
            out.append(part)
        if op != 1:
            at += len(part)
    assert "".join(base[p[0]:p[0] + p[1]] if isinstance(p, list) else p for p in out) == text
    return out if len(json.dumps(out, ensure_ascii=False)) < len(json.dumps(text, ensure_ascii=False)) else text


def spans(diffs):
    return [[op, len(text)] for op, text in diffs]


def patch_fields(patches):
    return [
        {
            "start1": p.start1,
            "start2": p.start2,
            "length1": p.length1,
            "length2": p.length2,
            "diffs": [[op, text] for op, text in p.diffs],
        }
        for p in patches
    ]


# ---- diffs ---------------------------------------------------------------------------------------


def diff_case(name, text1, text2, checklines=False, **overrides):
    settings = settings_of(**overrides)
    dmp = engine(settings)
    with Timed(name, settings["Diff_Timeout"]):
        raw = dmp.diff_main(text1, text2, checklines)
        cleaned = {}
        for cleanup in ("diff_cleanupSemantic", "diff_cleanupSemanticLossless", "diff_cleanupEfficiency",
                        "diff_cleanupMerge"):
            diffs = list(raw)
            getattr(dmp, cleanup)(diffs)
            cleaned[cleanup] = spans(diffs)
        both = list(raw)
        dmp.diff_cleanupSemantic(both)
        dmp.diff_cleanupEfficiency(both)
    return {
        "name": name,
        "settings": settings,
        "text1": text1,
        "text2": pieces(text2, text1),
        "checklines": checklines,
        "diff_main": spans(raw),
        **cleaned,
        "semantic_then_efficiency": spans(both),
    }


def diff_cases():
    rng = random.Random(20200713)
    cases = [
        diff_case("both_empty", "", ""),
        diff_case("equal", "abc😀", "abc😀"),
        diff_case("insert_only", "", "naïve 😀"),
        diff_case("delete_only", "𝔸𝔹ℂ text", ""),
        diff_case("astral_replaced", "a😀b", "a🚀b"),
        diff_case("common_overlap", "1234567890😀", "😀abcdef"),
        diff_case("semantic_boundaries", "The cat came. The dog went.", "The cat went. The dog came."),
        diff_case("lossless_shift_to_word", "The c😀t came.", "The c😀t 😀t came."),
        diff_case("edit_cost_ten", "ab 12 cd 34 ef", "xy 12 cd 34 zw", Diff_EditCost=10),
        diff_case("half_match_with_a_limit", "1234567890abcdefghij" * 3 + "xyz", "abcdefghij1234567890" * 3,
                  Diff_Timeout=1.0),
        diff_case("crlf_lines_in_line_mode", "a\r\nb\r\nc\r\n" * 40, "a\r\nB\r\nc\r\n" * 40, checklines=True),
    ]
    for i in range(14):
        alphabet = ["a", "b"] if i % 2 else ["x", "y", "😀", "é", "\n"]
        text1 = alphabet_text(rng, rng.randrange(20, 300), alphabet)
        text2 = mutate(rng, text1, rng.randrange(1, 20), 8, alphabet)
        cases.append(diff_case(f"dense_{i}", text1, text2, Diff_Timeout=1.0 if i % 3 == 0 else 0.0))
    for i in range(10):
        text1 = words_text(rng, rng.randrange(200, 2000))
        text2 = mutate(rng, text1, rng.randrange(1, 40), 30)
        cases.append(diff_case(f"words_{i}", text1, text2, Diff_Timeout=1.0 if i % 2 else 0.0,
                               Diff_EditCost=rng.choice([4, 4, 6])))
    for i in range(3):
        text1 = words_text(rng, rng.randrange(150, 600))
        text2 = words_text(rng, rng.randrange(150, 600))
        cases.append(diff_case(f"unrelated_{i}", text1, text2, Diff_Timeout=1.0 if i % 2 else 0.0))
    for i in range(2):
        text1 = words_text(rng, 20000)
        text2 = mutate(rng, text1, 25, 40)
        cases.append(diff_case(f"long_{i}", text1, text2, checklines=i == 1, Diff_Timeout=float(i)))
    for i in range(6):
        text1 = lines_text(rng, rng.randrange(20, 400))
        text2 = mutate(rng, text1, rng.randrange(1, 25), 40, LINES + WORDS)
        cases.append(diff_case(f"lines_checked_{i}", text1, text2, checklines=True,
                               Diff_Timeout=1.0 if i % 2 else 0.0))
    return cases


# ---- line mode -----------------------------------------------------------------------------------


def line_case(name, text1, text2, **overrides):
    """The line-mode recipe: lines to characters, a diff of those, back to lines."""
    settings = settings_of(**overrides)
    dmp = engine(settings)
    with Timed(name, settings["Diff_Timeout"]):
        chars1, chars2, line_array = dmp.diff_linesToChars(text1, text2)
        diffs = dmp.diff_main(chars1, chars2, False)
        dmp.diff_charsToLines(diffs, line_array)
    return {
        "name": name,
        "settings": settings,
        "text1": text1,
        "text2": pieces(text2, text1),
        "chars1": chars1,
        "chars2": chars2,
        "line_array": line_array,
        "diffs": spans(diffs),
    }


def line_cases():
    rng = random.Random(666666)
    cases = [
        line_case("both_empty", "", ""),
        line_case("no_final_line_feed", "alpha\nbeta\ngamma", "alpha\nbeta\ngamma\n"),
        line_case("carriage_returns_stay_in_lines", "a\r\nb\r\nc\r", "a\r\nc\r\nb\r"),
        line_case("non_ascii_lines", "данные\n😀\n数据\n", "😀\nданные\n数据\n😀\n"),
    ]
    for i in range(8):
        text1 = lines_text(rng, rng.randrange(10, 300))
        text2 = mutate(rng, text1, rng.randrange(1, 30), 30, LINES)
        cases.append(line_case(f"generated_{i}", text1, text2, Diff_Timeout=1.0 if i % 2 else 0.0))
    return cases


# ---- patches -------------------------------------------------------------------------------------


def patch_case(name, text1, text2, targets, **overrides):
    """patch_make from the cleaned diff of text1 and text2, then patch_apply
    onto text1 and onto each target."""
    settings = settings_of(**overrides)
    dmp = engine(settings)
    with Timed(name, settings["Diff_Timeout"]):
        diffs = dmp.diff_main(text1, text2, False)
        dmp.diff_cleanupSemantic(diffs)
        dmp.diff_cleanupEfficiency(diffs)
        patches = dmp.patch_make(text1, diffs)
        applied = []
        for target in [text1] + targets:
            text, flags = dmp.patch_apply(patches, target)
            applied.append({"target": pieces(target, text1), "text": pieces(text, text1), "applied": flags})
    return {
        "name": name,
        "settings": settings,
        "text1": text1,
        "text2": pieces(text2, text1),
        "diffs": spans(diffs),
        "patches": patch_fields(patches),
        "applies": applied,
    }


REMAP = {"Match_Threshold": 0.95, "Match_Distance": 500, "Match_MaxBits": 128, "Patch_Margin": 32}
LOOSE = {"Match_Threshold": 0.1, "Match_Distance": 100000, "Patch_Margin": 1}
WIDE = {"Match_Distance": 100000, "Patch_Margin": 8}
SETTING_ROWS = [{}, REMAP, LOOSE, WIDE, {"Match_MaxBits": 128}, {"Patch_DeleteThreshold": 0.2}]


def patch_cases():
    rng = random.Random(47)
    fox = "The quick brown fox jumps over the lazy dog."
    cases = [
        patch_case("no_change", "same 😀", "same 😀", ["other"]),
        patch_case("from_empty", "", "test 😀", ["", "abc"]),
        patch_case("to_empty", "all of it", "", ["all of it", "xall of itx"]),
        patch_case("fuzzy_words", fox, "That quick brown fox jumped over a lazy dog.",
                   ["The quick red rabbit jumps over the tired tiger.", "I am the very model of a modern major general."],
                   Diff_Timeout=1.0),
        patch_case("padding_characters_in_text", "\u0001\u0002x\u0003\u0004", "\u0001\u0002y\u0003\u0004",
                   ["\u0001\u0002x\u0003\u0004", "x"]),
        patch_case("astral_edits", "𝔸😀𝔹😀ℂ" * 5, "𝔸😀𝔹🚀ℂ" * 5, ["𝔸😀𝔹😀ℂ" * 4]),
        patch_case("long_deletion_split", "".join("abcdefghij"[i % 10] + "0123456789" for i in range(12)),
                   "a0123456789b0123456789--replaced--", ["a0123456789b01234x6789c01234567"]),
    ]
    for i in range(18):
        row = SETTING_ROWS[i % len(SETTING_ROWS)]
        limited = i % 4 == 1  # a time limit (and so half-matches) on shorter texts
        longest = 600 if limited else 2500
        source = words_text(rng, rng.randrange(100, longest)) if i % 3 else lines_text(rng, rng.randrange(5, 120))
        edited = mutate(rng, source, rng.randrange(1, 12), 60)
        drifted = mutate(rng, source, rng.randrange(1, 8), 10)
        moved = words_text(rng, rng.randrange(0, 200)) + source[rng.randrange(len(source) // 3 + 1):]
        cases.append(patch_case(f"generated_{i}", source, edited, [drifted, moved],
                                Diff_Timeout=1.0 if limited else 0.0, **row))
    source = words_text(rng, 20000)
    cases.append(patch_case("long_remap", source, mutate(rng, source, 10, 80),
                            [mutate(rng, source, 30, 6)], **REMAP))
    return cases


# ---- match ---------------------------------------------------------------------------------------


def match_case(name, text, searches, **overrides):
    """match_main of each [pattern, loc] in text."""
    settings = settings_of(**overrides)
    dmp = engine(settings)
    with Timed(name, max(settings["Diff_Timeout"], 1.0)):
        results = [[pattern, loc, dmp.match_main(text, pattern, loc)] for pattern, loc in searches]
    return {"name": name, "settings": settings, "text": text, "searches": results}


def searches_in(rng, text, count, shortest, longest):
    searches = []
    for _ in range(count):
        length = rng.randrange(shortest, longest + 1)
        at = rng.randrange(max(1, len(text) - length))
        pattern = mutate(rng, text[at:at + length], rng.randrange(0, 6), 3)[:longest]
        loc = max(0, at + rng.randrange(-300, 301))
        searches.append([pattern or "x", loc])
    return searches


def match_cases():
    rng = random.Random(128)
    cases = [
        match_case("shortcuts", "abcdef😀", [["abcdef😀", 1000], ["", 3], ["", 99], ["de", 3], ["defy", 4],
                                            ["abcdefy", 0], ["😀", 0], ["x", 100]]),
        match_case("empty_text", "", [["abc", 0], ["abc", 5]]),
        match_case("distance_zero", "abcdexyzabcde", [["abccde", 3], ["abccde", 8]], Match_Distance=0),
        match_case("threshold_zero", "abcdefghijk", [["bcdef", 1], ["bcdxf", 1]], Match_Threshold=0.0),
    ]
    for i in range(10):
        text = words_text(rng, rng.randrange(200, 3000))
        wide = i % 2 == 0
        cases.append(match_case(
            f"generated_{i}", text, searches_in(rng, text, 12, 33 if wide else 1, 128 if wide else 32),
            Match_MaxBits=128 if wide else 32, Match_Threshold=rng.choice([0.5, 0.5, 0.3, 0.8]),
            Match_Distance=rng.choice([1000, 100, 5000])))
    text = alphabet_text(rng, 3000, ["a", "b", "c"])
    cases.append(match_case("small_alphabet_wide", text, searches_in(rng, text, 10, 60, 128), Match_MaxBits=128))
    return cases


def write(kind, cases):
    OUT.mkdir(parents=True, exist_ok=True)
    document = {"kind": kind, "reference": REFERENCE, "cases": cases}
    with open(OUT / f"{kind}.json", "w", encoding="utf-8") as out:
        json.dump(document, out, ensure_ascii=False, separators=(",", ":"))
        out.write("\n")


def main():
    write("diff", diff_cases())
    write("line_mode", line_cases())
    write("patch", patch_cases())
    write("match", match_cases())
    for path in sorted(OUT.glob("*.json")):
        print(f"{path.relative_to(OUT.parent.parent.parent)}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    main()
