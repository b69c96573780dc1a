#!/bin/sh
# The installed patch_diff_analyzer from outside: the same `git format-patch`
# file twice is alike in everything; a missing file is status 1.
#   installed_program_test.sh BUILD_DIR
set -eu
. "$(dirname "$0")/../../testing/installed_files.sh"
# The repository sees no configuration of the machine or the user.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
build=$1
install_component "$build" patch_diff_analyzer
program="$work/prefix/bin/patch_diff_analyzer"
repo="$work/repo"
git init -q "$repo"
cd "$repo"
git config user.name Tester
git config user.email tester@example.com
printf 'print("one")\n' > app.py
git add app.py
git commit -qm "First"
printf 'print("two")\n' > app.py
git commit -qam "Second"
git format-patch -1 -o "$work" >/dev/null
patch=$(ls "$work"/0001-*.patch)
report=$("$program" "$patch" "$patch")
for expected in '"overall_content": 100.0' '"raw_content": 100.0' '"added_lines": 100.0' \
    '"removed_lines": 100.0' '"files_overlap": 100.0' '"confidence_score": 100.0' \
    '"likely_same_changeset": true' '"similar_files_modified": true' '"similar_change_volume": true'; do
  case $report in
    *"$expected"*) ;;
    *) echo "missing $expected in: $report"; exit 1 ;;
  esac
done
status=0
"$program" "$work/missing.patch" "$patch" >/dev/null || status=$?
if [ "$status" -ne 1 ]; then
  echo "a missing file gave status $status"
  exit 1
fi
echo "installed program agrees"
