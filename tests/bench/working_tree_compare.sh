#!/bin/sh
# The working-tree listing benchmark's two sides agree on a small repository
# (no timing): so the benchmark cannot rot.
#   working_tree_compare.sh <working_tree_listing_bench> <source folder>
set -eu
bench=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_files_repo.py" "$work" 250 > "$work/input.json"
"$bench" "$work/input.json" "$work/results.json" "$work/times.json" 1
python3 "$source/bench/compare_working_tree.py" "$work/results.json"
