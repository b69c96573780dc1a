#!/usr/bin/env bash
# scripts/install.sh on a tiny project of its own (a few data files and a
# folder of them, installed by the real `cmake --install`): after an install
# whose build no longer has some files, the prefix holds exactly what the new
# install laid out, with the operator's own files and everything outside the
# prefix untouched. Prints "ok", else one line per failed row.
#   install_test.sh SOURCE_DIR
set -u
install_script=$1/scripts/install.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$work/project
build=$work/build
prefix=$work/prefix

failures=0
fail() { echo "$row: $*"; failures=$((failures + 1)); }

# The files below the prefix, as absolute paths, sorted.
prefix_files() { find "$prefix" \( -type f -o -type l \) | LC_ALL=C sort; }
# The paths the last install recorded, sorted.
recorded() { tr -s '\n' <"$build/install_manifest.txt" | LC_ALL=C sort; }

mkdir -p "$project/skills/review" "$project/skills/plan"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(install_trial NONE)
install(FILES prompt.md DESTINATION share/trial)
install(DIRECTORY skills/ DESTINATION share/trial/skills)
EOF
echo one >"$project/prompt.md"
echo review >"$project/skills/review/SKILL.md"
echo plan >"$project/skills/plan/SKILL.md"
cmake -S "$project" -B "$build" >/dev/null || { echo "the trial project does not configure"; exit 1; }

# install: the script as the page runs it, on the trial's build folder.
install() { RIRORER_BUILD_DIR=$build bash "$install_script" "$@" >"$work/out" 2>&1; }

row="the first install, with no earlier record"
install "$prefix" || fail "failed: $(cat "$work/out")"
[ "$(prefix_files)" = "$(recorded)" ] || fail "the prefix is not what was installed: $(prefix_files)"

row="an install whose build lost a skill"
# The operator's own file in the prefix, and a file outside it that a
# tampered record names: neither is the install's to remove.
echo mine >"$prefix/share/trial/notes.txt"
echo outside >"$work/outside.txt"
# (cmake ends the record without a newline.)
printf '\n%s\n' "$work/outside.txt" >>"$build/install_manifest.txt"
rm -r "$project/skills/review"
echo new >"$project/skills/plan/extra.md"
install "$prefix" || fail "failed: $(cat "$work/out")"
expected=$( (recorded; echo "$prefix/share/trial/notes.txt") | LC_ALL=C sort)
[ "$(prefix_files)" = "$expected" ] || fail "the prefix holds $(prefix_files), not $expected"
[ ! -e "$prefix/share/trial/skills/review" ] || fail "the removed skill's empty folder is left"
[ -f "$work/outside.txt" ] || fail "a file outside the prefix was removed"
grep -qF "removed $prefix/share/trial/skills/review/SKILL.md" "$work/out" || fail "the removal is not said: $(cat "$work/out")"

row="a prefix written another way (a trailing slash, a dot)"
rm "$project/skills/plan/extra.md"
install "$prefix/./" || fail "failed: $(cat "$work/out")"
[ ! -e "$prefix/share/trial/skills/plan/extra.md" ] || fail "the dropped file is still installed"
[ -f "$prefix/share/trial/skills/plan/SKILL.md" ] || fail "a file still installed was removed"

row="a failed install, then one that succeeds"
# The build loses the plan skill and, for one install, the prompt it must
# install: that install fails and removes nothing; the next still knows
# the plan skill was installed.
rm -r "$project/skills/plan"
mv "$project/prompt.md" "$work/prompt.md"
install "$prefix" && fail "an install without its prompt succeeded"
[ -f "$prefix/share/trial/skills/plan/SKILL.md" ] || fail "the failed install removed a file"
mv "$work/prompt.md" "$project/prompt.md"
install "$prefix" || fail "failed: $(cat "$work/out")"
[ ! -e "$prefix/share/trial/skills" ] || fail "the dropped skill is still installed: $(prefix_files)"

row="no prefix"
install && fail "the script ran without a prefix"

[ "$failures" -eq 0 ] && echo ok
