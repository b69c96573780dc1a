#!/bin/sh
# The native related-commit rankings and their Python reference agree on a
# small generated history (no timing): so the reference cannot rot.
#   related_commits_compare.sh <related_commits_bench> <source folder>
set -eu
bench=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_inputs.py" generated 40 11 > "$work/input.json"
"$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
python3 "$source/bench/reference/related_commits.py" "$work/input.json" "$work/reference.json" \
  "$work/reference_times.json" 1
python3 "$source/bench/compare.py" "$work/native.json" "$work/reference.json"
