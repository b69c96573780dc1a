#!/usr/bin/env bash
# scripts/install.sh on a tiny project of its own (a program, a few data files
# and a folder of them, built by the real cmake and ninja and installed by the
# real `cmake --install`): after an install whose build no longer has some
# files, the prefix holds exactly what the new install laid out, with the
# operator's own files and everything outside the prefix untouched; a build
# that fails after its sources changed installs and removes nothing, and
# once mended installs again; --remove takes away exactly what the install
# laid out. Prints "ok", else one line per failed row.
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
# The program says which version of its source it was built from; the
# target rirorer_installed builds what is installed, as the worker's does.
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(install_trial C)
add_executable(trial trial.c)
install(TARGETS trial RUNTIME DESTINATION bin)
install(FILES prompt.md DESTINATION share/trial)
install(DIRECTORY skills/ DESTINATION share/trial/skills)
add_custom_target(rirorer_installed)
add_dependencies(rirorer_installed trial)
EOF
# program_source VERSION: the program's source, printing VERSION.
program_source() { printf '#include <stdio.h>\nint main(void) { puts("%s"); return 0; }\n' "$1" >"$project/trial.c"; }
program_source one
echo one >"$project/prompt.md"
echo review >"$project/skills/review/SKILL.md"
echo plan >"$project/skills/plan/SKILL.md"
cmake -S "$project" -B "$build" -G Ninja >/dev/null || { echo "the trial project does not configure"; exit 1; }

# build: the operator's build, before the install; its status is left to the row.
build() { cmake --build "$build" >"$work/build.out" 2>&1; }
# install: the script as the page runs it, on the trial's build folder.
install() { RIRORER_BUILD_DIR=$build bash "$install_script" "$@" >"$work/out" 2>&1; }
# Every path below the prefix with the content of each file, and the record.
snapshot() {
  find "$prefix" | LC_ALL=C sort
  find "$prefix" -type f -exec sha256sum {} + | LC_ALL=C sort
  cat "$build/install_manifest.txt"
}

row="the first install, with no earlier record"
build || fail "the trial does not build: $(cat "$work/build.out")"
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

row="a build that fails after a good install"
# A new commit changes the program (so that it no longer compiles) and the
# prompt, and adds a skill; its build fails, and the install that follows it
# (as a habit or a script would) must leave the prefix as it was.
program_source two
echo 'int broken(void) { return }' >>"$project/trial.c"
echo two >"$project/prompt.md"
mkdir -p "$project/skills/new"
echo new >"$project/skills/new/SKILL.md"
# `cmake --install` keeps an installed file whose time is within a second
# of its source's ("Up-to-date"): the earlier install is made an hour old,
# as an upgrade's is.
find "$prefix" -exec touch -h -d '1 hour ago' {} +
before=$(snapshot)
build && fail "the broken source built"
install "$prefix" && fail "the install of a build that does not compile succeeded: $(cat "$work/out")"
grep -qF "is not up to date with its sources" "$work/out" || fail "the reason is not said: $(cat "$work/out")"
[ "$(snapshot)" = "$before" ] || fail "the prefix or its record changed: $(prefix_files)"

row="the mended build, installed without a build of the operator's"
program_source two
install "$prefix" || fail "failed: $(cat "$work/out")"
[ "$("$prefix/bin/trial")" = two ] || fail "the installed program is not the mended one"
[ "$(cat "$prefix/share/trial/prompt.md")" = two ] || fail "the new prompt is not installed"
[ -f "$prefix/share/trial/skills/new/SKILL.md" ] || fail "the new skill is not installed"

row="--remove after an install"
# The operator's own files in the prefix (one beside the program), a file
# outside the prefix that a tampered record names, and a source that does
# not compile: the removal builds nothing and needs no working build.
echo mine >"$prefix/bin/mine.sh"
printf '\n%s\n' "$work/outside.txt" >>"$build/install_manifest.txt"
echo 'int broken(void) { return }' >>"$project/trial.c"
install --remove "$prefix" || fail "failed: $(cat "$work/out")"
expected=$(printf '%s\n' "$prefix/bin/mine.sh" "$prefix/share/trial/notes.txt" | LC_ALL=C sort)
[ "$(prefix_files)" = "$expected" ] || fail "the prefix holds $(prefix_files), not $expected"
[ -z "$(find "$prefix" -mindepth 1 -type d -empty)" ] || fail "empty folders are left: $(find "$prefix" -type d -empty)"
[ -d "$prefix" ] || fail "the prefix itself was removed"
[ -f "$work/outside.txt" ] || fail "a file outside the prefix was removed"
grep -qF "removed $prefix/bin/trial" "$work/out" || fail "the removal is not said: $(cat "$work/out")"

row="--remove without an install record"
RIRORER_BUILD_DIR=$work/no-build bash "$install_script" --remove "$prefix" >"$work/out" 2>&1 &&
  fail "a removal without a record succeeded"
grep -qF "no install record" "$work/out" || fail "the reason is not said: $(cat "$work/out")"
[ -f "$prefix/bin/mine.sh" ] || fail "the operator's file was removed"

row="no prefix"
install && fail "the script ran without a prefix"
install --remove && fail "the removal ran without a prefix"

[ "$failures" -eq 0 ] && echo ok
