#!/bin/sh
# A benchmark program and its Python reference give the same results on a
# small generated input (no timing): so the reference cannot rot.
#   reference_compare.sh <bench program> <source folder> <reference> <comparison> <input maker> [its arguments...]
# <reference>, <comparison> and <input maker> name scripts below bench/.
set -eu
bench=$1
source=$2
reference=$3
comparison=$4
maker=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/$maker" "$@" > "$work/input.json"
"$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
python3 "$source/bench/$reference" "$work/input.json" "$work/reference.json" "$work/reference_times.json" 1
python3 "$source/bench/$comparison" "$work/native.json" "$work/reference.json"
