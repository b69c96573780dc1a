#!/usr/bin/env python3
"""The character similarity of pairs of texts by Python's own difflib, the
reference the patch analyzer's similarity must agree with.

  content_similarity_reference.py --driver D   generates seeded pairs (up to
      3,000 characters, small alphabets so that popular characters and equal
      runs occur, non-ASCII characters, each pair in both orders), runs the
      driver D on all of them and fails on the first pair whose ratio differs
"""
import difflib
import os
import random
import subprocess
import sys
import tempfile

ALPHABETS = ["ab", "abc", "ab \n", "aé\n", "xyz€😀", "abcdefghij", " \n+-{}();=abcdefxyz", "ü"]


def sample(rng, alphabet, length):
    weights = [rng.random() + 0.05 for _ in alphabet]
    return "".join(rng.choices(alphabet, weights=weights, k=length))


def mutate(rng, text, alphabet):
    chars = list(text)
    for _ in range(rng.randint(0, max(1, len(chars) // 20))):
        at = rng.randint(0, len(chars))
        kind = rng.choice(["insert", "delete", "change"])
        if kind == "insert":
            chars[at:at] = sample(rng, alphabet, rng.randint(1, 30))
        elif kind == "delete":
            del chars[at:at + rng.randint(1, 30)]
        elif at < len(chars):
            chars[at] = rng.choice(alphabet)
    return "".join(chars)


def pairs():
    rng = random.Random(20261218)
    for index in range(150):
        alphabet = rng.choice(ALPHABETS)
        # Lengths around 200 as often as long ones: popularity starts there.
        length = rng.choice([rng.randint(0, 40), rng.randint(180, 260), rng.randint(0, 3000)])
        first = sample(rng, alphabet, length)
        if index % 3 == 0:
            second = sample(rng, rng.choice(ALPHABETS), rng.randint(0, 3000))
        else:
            second = mutate(rng, first, alphabet)
        yield first, second
        yield second, first


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "--driver":
        print(__doc__, file=sys.stderr)
        return 2
    all_pairs = list(pairs())
    with tempfile.TemporaryDirectory() as folder:
        arguments = []
        for index, (a, b) in enumerate(all_pairs):
            for side, text in (("a", a), ("b", b)):
                path = os.path.join(folder, f"{index}{side}.txt")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
                arguments.append(path)
        run = subprocess.run([sys.argv[2], *arguments], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    printed = run.stdout.splitlines()
    if len(printed) != len(all_pairs):
        print(f"the driver printed {len(printed)} lines for {len(all_pairs)} pairs", file=sys.stderr)
        return 1
    for (a, b), line in zip(all_pairs, printed):
        expected = repr(difflib.SequenceMatcher(None, a, b).ratio())
        if line != expected:
            print(f"pair {a!r} / {b!r}: difflib {expected}, ours {line}", file=sys.stderr)
            return 1
    print(f"{len(all_pairs)} pairs agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
