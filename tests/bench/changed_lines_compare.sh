#!/bin/sh
# The native changed-line selection and its Python reference agree on a few
# generated JavaScript pairs (no timing): so the reference cannot rot.
#   changed_lines_compare.sh <changed_lines_bench> <source folder>
set -eu
bench=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_changed_lines_inputs.py" generated 12 7 > "$work/pairs.json"
"$bench" calls "$work/pairs.json" "$work/input.json"
"$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
python3 "$source/bench/reference/changed_lines.py" "$work/input.json" "$work/reference.json" \
  "$work/reference_times.json" 1
python3 "$source/bench/compare_changed_lines.py" "$work/native.json" "$work/reference.json"
