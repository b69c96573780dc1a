#!/bin/sh
# The search_replace program over a copy of the recorded-edit corpus (it
# writes its outputs into the case folders) prints the committed matrix byte
# for byte.
#   search_replace_cases_test.sh <search_replace program> <source folder>
set -eu
program=$1
cases=$2/tests/data/sr_cases
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$cases/." "$work/"
cd "$work"
# The folders in byte order, whatever the locale.
export LC_ALL=C
"$program" */ > "$work/printed.txt"
cmp "$work/printed.txt" "$cases/expected.txt"
