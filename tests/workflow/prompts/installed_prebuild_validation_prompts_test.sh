#!/bin/sh
# The pre-build validation prompt texts as the install step lays them out:
# the seven templates, the three fragments and the XML template, each
# non-empty UTF-8, the XML template well-formed.
#   installed_prebuild_validation_prompts_test.sh BUILD_DIR PYTHON
set -eu
build=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null
dir="$work/prefix/share/rirorer/workflow/prompts/prompts_md"
files="$dir/pre_build_validation_artifacts.xml"
for name in discovery classify_failure command_fix outcome_errors build_fix test_fix lint_fix; do
  files="$files $dir/pre_build_validation_${name}_prompt.md"
done
for name in command_sources command_rules context_file_notice; do
  files="$files $dir/fragments/pre_build_validation_${name}.md"
done
for file in $files; do
  if [ ! -s "$file" ]; then
    echo "missing or empty: $file"
    exit 1
  fi
  if ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then
    echo "not UTF-8: $file"
    exit 1
  fi
done
if ! "$python" -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$dir/pre_build_validation_artifacts.xml"; then
  echo "not well-formed: $dir/pre_build_validation_artifacts.xml"
  exit 1
fi
echo "installed pre-build validation prompts agree"
