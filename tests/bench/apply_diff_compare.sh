#!/bin/sh
# The native diff applier and its Python reference give the same files on
# a small generated input (no timing): so the reference cannot rot.
#   apply_diff_compare.sh <apply_diff_bench> <source folder>
set -eu
bench=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_diff_inputs.py" 400 150 > "$work/input.json"
"$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
python3 "$source/bench/reference/apply_diff.py" "$work/input.json" "$work/reference.json" \
  "$work/reference_times.json" 1
python3 "$source/bench/compare_apply_diff.py" "$work/native.json" "$work/reference.json"
