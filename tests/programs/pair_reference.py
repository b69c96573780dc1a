"""The frame of the reference scripts that hold a driver program
(pair_driver.hpp) to Python's own answers on generated pairs of texts."""
import os
import subprocess
import tempfile


def check_driver(driver, pairs, expected_answer, read_answer=lambda line: line):
    """Writes every pair to files, runs the driver once on all of them and
    compares its answer lines, read by `read_answer`, with `expected_answer`
    of each pair. Prints the first difference, or how many pairs agree, and
    returns the exit status: 0 when all agree, else 1."""
    pairs = list(pairs)
    with tempfile.TemporaryDirectory() as folder:
        arguments = []
        for index, pair in enumerate(pairs):
            for side, content in zip(("old", "new"), pair):
                path = os.path.join(folder, "%d.%s" % (index, side))
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(content)
                arguments.append(path)
        run = subprocess.run([driver] + arguments, capture_output=True, check=False)
    if run.returncode != 0:
        print(run.stderr.decode("utf-8", "replace"))
        return 1
    printed = run.stdout.decode("utf-8").split("\n")[:-1]
    if len(printed) != len(pairs):
        print("the driver printed %d answers for %d pairs" % (len(printed), len(pairs)))
        return 1
    for index, ((before, after), line) in enumerate(zip(pairs, printed)):
        expected, got = expected_answer(before, after), read_answer(line)
        if expected != got:
            print("pair %d %r / %r:\nreference %r\ndriver    %r" % (index, before, after, expected, got))
            return 1
    print("%d pairs agree" % len(pairs))
    return 0
