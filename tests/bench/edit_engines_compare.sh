#!/bin/sh
# The native editing engines and their Python reference agree on a small
# generated input (no timing): so the reference cannot rot. The reference
# needs Debian's python3-diff-match-patch (scripts/install-deps.sh installs
# it); without it the test is skipped, and fails under CI=true, where a
# skipped check would never run.
#   edit_engines_compare.sh <dmp_bench> <edit_engines_bench> <source folder>
set -eu
dmp_bench=$1
edit_engines_bench=$2
source=$3
if ! /usr/bin/python3 -c 'import diff_match_patch' 2>/dev/null; then
  reason="python3-diff-match-patch is not installed (scripts/install-deps.sh)"
  if [ "${CI:-}" = true ]; then
    echo "the editing engines cannot be compared with their reference: $reason" >&2
    exit 1
  fi
  echo "$reason: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source/bench/make_edit_inputs.py" 11 10 > "$work/input.json"
/usr/bin/python3 "$source/bench/reference/edit_engines.py" "$work/input.json" "$work/reference.json" \
  "$work/reference_times.json" 1
for bench in "$dmp_bench" "$edit_engines_bench"; do
  "$bench" "$work/input.json" "$work/native.json" "$work/native_times.json" 1
  python3 "$source/bench/compare_edits.py" "$work/native.json" "$work/reference.json"
done
