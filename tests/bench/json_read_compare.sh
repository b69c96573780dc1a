#!/bin/sh
# The native JSON reader and Python's json.loads read the same from a few
# generated request lines (no timing): so the reference cannot rot.
#   json_read_compare.sh <json_read_bench> <source folder>
set -eu
bench=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_json_inputs.py" 300 7 > "$work/input.json"
"$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
python3 "$source/bench/reference/json_read.py" "$work/input.json" "$work/reference.json" \
  "$work/reference_times.json" 1
python3 "$source/bench/compare_json_read.py" "$work/native.json" "$work/reference.json"
