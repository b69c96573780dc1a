#!/usr/bin/env python3
"""A bare repository of many small files, for the working-tree listing's
benchmark: one commit on "main" holding <files> files, 100 to a folder
(src/d0000/f000.txt ...), written through `git fast-import` so that no work
tree is needed.

    make_files_repo.py <work folder> <files>

Makes <work folder>/origin.git and prints the benchmark's input:
{"origin": "<work folder>/origin.git", "work": "<work folder>/clones"}.
"""
import json
import os
import subprocess
import sys


def stream(files):
    yield b"commit refs/heads/main\n"
    yield b"author Bench <bench@example.invalid> 1700000000 +0000\n"
    yield b"committer Bench <bench@example.invalid> 1700000000 +0000\n"
    message = b"%d files\n" % files
    yield b"data %d\n%s\n" % (len(message), message)
    for number in range(files):
        content = b"file %d\n" % number
        path = b"src/d%04d/f%03d.txt" % (number // 100, number % 100)
        yield b"M 100644 inline %s\ndata %d\n%s\n" % (path, len(content), content)
    yield b"done\n"


def main():
    work, files = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    origin = os.path.join(work, "origin.git")
    clones = os.path.join(work, "clones")
    os.makedirs(clones, exist_ok=True)
    quiet = {"stdout": subprocess.DEVNULL}
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", origin], check=True, **quiet)
    importer = subprocess.Popen(["git", "-C", origin, "fast-import", "--quiet", "--done"], stdin=subprocess.PIPE)
    for chunk in stream(files):
        importer.stdin.write(chunk)
    importer.stdin.close()
    if importer.wait() != 0:
        sys.exit("git fast-import failed")
    json.dump({"origin": origin, "work": clones}, sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
