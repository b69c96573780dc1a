#!/bin/sh
# The pre-build validation prompt texts as the install step lays them out:
# the seven templates, the three fragments and the XML template, each
# non-empty UTF-8, the XML template well-formed.
#   installed_prebuild_validation_prompts_test.sh BUILD_DIR PYTHON
set -eu
. "$(dirname "$0")/../../testing/installed_files.sh"
build=$1
python=$2
install_component "$build" Unspecified
dir="$work/prefix/share/rirorer/workflow/prompts/prompts_md"
files="$dir/pre_build_validation_artifacts.xml"
for name in discovery classify_failure command_fix outcome_errors build_fix test_fix lint_fix; do
  files="$files $dir/pre_build_validation_${name}_prompt.md"
done
for name in command_sources command_rules context_file_notice; do
  files="$files $dir/fragments/pre_build_validation_${name}.md"
done
for file in $files; do
  require_utf8_text "$file"
done
if ! "$python" -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$dir/pre_build_validation_artifacts.xml"; then
  echo "not well-formed: $dir/pre_build_validation_artifacts.xml"
  exit 1
fi
echo "installed pre-build validation prompts agree"
