#!/usr/bin/env bash
# scripts/install.sh on a tiny project of its own (a program, a few data files
# and a folder of them, a link among them, built by the real cmake and ninja
# and installed by the real `cmake --install`): after an install whose build
# no longer has some files, the prefix holds exactly what the new install laid
# out, with the operator's own files and everything outside the prefix
# untouched; each prefix keeps its own record, so that an install into another
# prefix changes nothing of an upgrade or a removal of the first; a build that
# fails after its sources changed installs and removes nothing, and once
# mended installs again; --remove takes away exactly what the install laid
# out, never the prefix, a folder above it or a folder that still holds
# something, and removes nothing (status 1) without a record of the prefix; a
# record that the script's earlier version left in the build folder is still
# used; two runs at once, into one prefix or two, take turns, so that each
# prefix's record names what that prefix holds. Prints "ok", else one line
# per failed row.
#   install_test.sh SOURCE_DIR
set -u
install_script=$1/scripts/install.sh
# Resolved, so that the paths the script records read as the test spells them.
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
project=$work/project
build=$work/build
prefix=$work/prefix
second=$work/second

failures=0
fail() { echo "$row: $*"; failures=$((failures + 1)); }

# files_of DIR: the files and links below DIR, as absolute paths, sorted.
files_of() { find "$1" \( -type f -o -type l \) | LC_ALL=C sort; }
prefix_files() { files_of "$prefix"; }
# record_of DIR: the install record a prefix keeps.
record_of() { echo "$1/share/rirorer/install_manifest.txt"; }
# installed DIR: the paths DIR's record lists, with the record itself, sorted.
installed() { (tr -s '\n' <"$(record_of "$1")"; record_of "$1") | LC_ALL=C sort; }
# Every path below DIR with the content of each file and the target of each
# link.
snapshot() {
  find "$1" -printf '%p %l\n' | LC_ALL=C sort
  find "$1" -type f -exec sha256sum {} + | LC_ALL=C sort
}
# The prefixes and the operator's folders beside them, with the build
# folder's record.
all_prefixes() {
  for dir in "$prefix" "$second" "$work/never" "$work/copy" "$work/elsewhere"; do [ ! -e "$dir" ] || snapshot "$dir"; done
  cat "$build/install_manifest.txt" 2>/dev/null
}

mkdir -p "$project/skills/review" "$project/skills/plan" "$work/elsewhere"
# The program says which version of its source it was built from; the
# target rirorer_installed builds what is installed, as the worker's does.
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(install_trial C)
add_executable(trial trial.c)
install(TARGETS trial RUNTIME DESTINATION bin)
install(FILES prompt.md DESTINATION share/trial)
install(DIRECTORY skills/ DESTINATION share/trial/skills)
add_custom_target(rirorer_installed)
add_dependencies(rirorer_installed trial)
CMAKE
# program_source VERSION: the program's source, printing VERSION.
program_source() { printf '#include <stdio.h>\nint main(void) { puts("%s"); return 0; }\n' "$1" >"$project/trial.c"; }
program_source one
echo one >"$project/prompt.md"
echo review >"$project/skills/review/SKILL.md"
echo plan >"$project/skills/plan/SKILL.md"
# A link to a folder outside the prefix, installed as the link.
echo theirs >"$work/elsewhere/theirs.txt"
ln -s "$work/elsewhere" "$project/skills/elsewhere"
cmake -S "$project" -B "$build" -G Ninja >/dev/null || { echo "the trial project does not configure"; exit 1; }

# build: the operator's build, before the install; its status is left to the row.
build() { cmake --build "$build" >"$work/build.out" 2>&1; }
# install: the script as the page runs it, on the trial's build folder.
install() { RIRORER_BUILD_DIR=$build bash "$install_script" "$@" >"$work/out" 2>&1; }
# earlier_install DIR: an install as the script's earlier version made it,
# with its record in the build folder alone.
earlier_install() { cmake --install "$build" --prefix "$1" >/dev/null; }

row="the first install, with no earlier record"
build || fail "the trial does not build: $(cat "$work/build.out")"
install "$prefix" || fail "failed: $(cat "$work/out")"
[ "$(prefix_files)" = "$(installed "$prefix")" ] || fail "the prefix is not what was installed: $(prefix_files)"
[ -L "$prefix/share/trial/skills/elsewhere" ] || fail "the link is not installed as a link"
[ ! -e "$build/install_manifest.txt" ] || fail "the build folder keeps a record: $(cat "$build/install_manifest.txt")"

row="an install whose build lost a skill"
# The operator's own file in the prefix, and a file outside it that a
# tampered record names: neither is the install's to remove.
echo mine >"$prefix/share/trial/notes.txt"
echo outside >"$work/outside.txt"
echo "$work/outside.txt" >>"$(record_of "$prefix")"
rm -r "$project/skills/review"
echo new >"$project/skills/plan/extra.md"
install "$prefix" || fail "failed: $(cat "$work/out")"
expected=$( (installed "$prefix"; echo "$prefix/share/trial/notes.txt") | LC_ALL=C sort)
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
[ ! -e "$prefix/share/trial/skills/plan" ] || fail "the dropped skill is still installed: $(prefix_files)"

row="a build that fails after a good install"
# A new commit changes the program (so that it no longer compiles) and the
# prompt, and adds two skills; its build fails, and the install that follows
# it (as a habit or a script would) must leave the prefix as it was.
program_source two
echo 'int broken(void) { return }' >>"$project/trial.c"
echo two >"$project/prompt.md"
mkdir -p "$project/skills/new" "$project/skills/later"
echo new >"$project/skills/new/SKILL.md"
echo later >"$project/skills/later/SKILL.md"
# `cmake --install` keeps an installed file whose time is within a second
# of its source's ("Up-to-date"): the earlier install is made an hour old,
# as an upgrade's is.
find "$prefix" -exec touch -h -d '1 hour ago' {} +
before=$(snapshot "$prefix")
build && fail "the broken source built"
install "$prefix" && fail "the install of a build that does not compile succeeded: $(cat "$work/out")"
grep -qF "is not up to date with its sources" "$work/out" || fail "the reason is not said: $(cat "$work/out")"
[ "$(snapshot "$prefix")" = "$before" ] || fail "the prefix or its record changed: $(prefix_files)"

row="the mended build, installed without a build of the operator's"
program_source two
install "$prefix" || fail "failed: $(cat "$work/out")"
[ "$("$prefix/bin/trial")" = two ] || fail "the installed program is not the mended one"
[ "$(cat "$prefix/share/trial/prompt.md")" = two ] || fail "the new prompt is not installed"
[ -f "$prefix/share/trial/skills/new/SKILL.md" ] || fail "the new skill is not installed"

row="an install into a second prefix from the same build"
before=$(snapshot "$prefix")
install "$second" || fail "failed: $(cat "$work/out")"
[ "$(files_of "$second")" = "$(installed "$second")" ] || fail "the second prefix is not what was installed: $(files_of "$second")"
[ "$(snapshot "$prefix")" = "$before" ] || fail "the first prefix or its record changed"

row="an upgrade of the first prefix after the second's install"
# The new build drops a skill: it goes from the first prefix, and the
# second, not upgraded, keeps it.
rm -r "$project/skills/new"
before=$(snapshot "$second")
install "$prefix" || fail "failed: $(cat "$work/out")"
[ ! -e "$prefix/share/trial/skills/new" ] || fail "the dropped skill is still installed: $(prefix_files)"
[ -f "$prefix/share/trial/skills/later/SKILL.md" ] || fail "a file still installed was removed"
[ "$(snapshot "$second")" = "$before" ] || fail "the second prefix changed: $(files_of "$second")"

row="--remove of a prefix never installed"
mkdir -p "$work/never"
echo mine >"$work/never/mine.txt"
before=$(all_prefixes)
install --remove "$work/never" && fail "a removal without a record succeeded: $(cat "$work/out")"
grep -qF "no install record of $work/never" "$work/out" || fail "the reason is not said: $(cat "$work/out")"
[ "$(all_prefixes)" = "$before" ] || fail "something was removed: $(cat "$work/out")"

row="--remove of a prefix whose record names no file below it"
# A copy of the second prefix elsewhere: its record names the second's
# files, none of them its own.
cp -a "$second" "$work/copy"
before=$(all_prefixes)
install --remove "$work/copy" && fail "the removal succeeded: $(cat "$work/out")"
grep -qF "names no file below $work/copy (its files lie below $second)" "$work/out" ||
  fail "the reason is not said: $(cat "$work/out")"
[ "$(all_prefixes)" = "$before" ] || fail "something was removed: $(cat "$work/out")"
rm -r "$work/copy"

row="--remove after an install, spelled through a link, with a record that lists a folder"
# The operator's own files in the prefix (one beside the program, one in a
# folder that a tampered record lists), a file outside the prefix that the
# record names, and a source that does not compile: the removal builds
# nothing and needs no working build. The prefix is spelled through a link
# to it; the installed link is removed as the link, its folder kept.
echo mine >"$prefix/bin/mine.sh"
printf '%s\n' "$work/outside.txt" "$prefix/share/trial" >>"$(record_of "$prefix")"
echo 'int broken(void) { return }' >>"$project/trial.c"
ln -s "$prefix" "$work/link"
before=$(snapshot "$second")
install --remove "$work/link" || fail "failed: $(cat "$work/out")"
expected=$(printf '%s\n' "$prefix/bin/mine.sh" "$prefix/share/trial/notes.txt" | LC_ALL=C sort)
[ "$(prefix_files)" = "$expected" ] || fail "the prefix holds $(prefix_files), not $expected"
[ -z "$(find "$prefix" -mindepth 1 -type d -empty)" ] || fail "empty folders are left: $(find "$prefix" -type d -empty)"
[ -f "$work/outside.txt" ] || fail "a file outside the prefix was removed"
[ -f "$work/elsewhere/theirs.txt" ] || fail "the installed link was followed"
grep -qF "removed $prefix/bin/trial" "$work/out" || fail "the removal is not said: $(cat "$work/out")"
[ "$(snapshot "$second")" = "$before" ] || fail "the second prefix changed: $(files_of "$second")"

row="a second --remove of the same prefix"
before=$(snapshot "$prefix")
install --remove "$prefix" && fail "the second removal succeeded: $(cat "$work/out")"
grep -qF "no install record of $prefix" "$work/out" || fail "the reason is not said: $(cat "$work/out")"
[ "$(snapshot "$prefix")" = "$before" ] || fail "something was removed: $(cat "$work/out")"

row="a removal that leaves the prefix empty"
# The prefix holds nothing but the install, in a folder that holds nothing
# but the prefix: both stay.
program_source three
mkdir -p "$work/alone"
install "$work/alone/prefix" || fail "failed: $(cat "$work/out")"
install --remove "$work/alone/prefix" || fail "failed: $(cat "$work/out")"
[ -d "$work/alone/prefix" ] || fail "the prefix itself was removed"
[ -d "$work/alone" ] || fail "the folder above the prefix was removed"
[ -z "$(find "$work/alone" -mindepth 2)" ] || fail "the prefix is not empty: $(find "$work/alone")"

row="an earlier version's record in the build folder, at an upgrade"
# The script's earlier version left the install's record in the build
# folder alone. The next install takes it for its prefix's and removes what
# the new build dropped; the record moves into the prefix.
legacy=$work/legacy
earlier_install "$legacy"
rm -r "$project/skills/later"
install "$legacy" || fail "failed: $(cat "$work/out")"
[ ! -e "$legacy/share/trial/skills/later" ] || fail "the dropped skill is still installed: $(files_of "$legacy")"
[ "$(files_of "$legacy")" = "$(installed "$legacy")" ] || fail "the prefix is not what was installed: $(files_of "$legacy")"
[ ! -e "$build/install_manifest.txt" ] || fail "the build folder keeps the record"

row="an earlier version's record in the build folder, at a removal"
# An install into another prefix leaves the build folder's record of the
# earlier install as it was; --remove of another prefix names it; --remove
# of its own prefix removes what it lists, and a second finds none.
earlier_install "$work/older"
cp "$build/install_manifest.txt" "$work/older.record"
install "$second" || fail "failed: $(cat "$work/out")"
cmp -s "$build/install_manifest.txt" "$work/older.record" || fail "the install into another prefix changed the build folder's record"
install --remove "$work/never" && fail "a removal without a record succeeded"
grep -qF "is of the install into $work/older" "$work/out" || fail "the build folder's record is not named: $(cat "$work/out")"
install --remove "$work/older" || fail "failed: $(cat "$work/out")"
[ -z "$(find "$work/older" -mindepth 1)" ] || fail "the prefix still holds $(find "$work/older" -mindepth 1)"
install --remove "$work/older" && fail "a second removal succeeded: $(cat "$work/out")"

# Two runs at once, made to meet where they would clash: a stand-in cmake
# first on PATH holds each run right after its `cmake --install`, while the
# build folder's record is that run's and not yet taken into its prefix,
# until the test lets it go on. The first run is let go while the second
# waits for it, or, were there no lock, while the second is held after its
# own install.
real_cmake=$(command -v cmake)
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<STANDIN
#!/usr/bin/env bash
[ "\$1" = --install ] && [ -n "\${TRIAL_HOLD:-}" ] || exec "$real_cmake" "\$@"
"$real_cmake" "\$@"
status=\$?
echo "stand-in cmake: holding after the install"
read -r _ <"\$TRIAL_HOLD"
exit \$status
STANDIN
chmod +x "$work/bin/cmake"
declare -a run_pid run_out run_hold run_status
# start_run N PREFIX BUILD: the script into PREFIX from the build folder
# BUILD, in the background; the test
# reads its output through a FIFO and holds its hold FIFO open throughout,
# so that neither side waits to open one and a `go` written early is kept.
start_run() {
  local fd
  rm -f "$work/hold.$1" "$work/out.$1.fifo"
  mkfifo "$work/hold.$1" "$work/out.$1.fifo"
  exec {fd}<>"$work/hold.$1"
  run_hold[$1]=$fd
  TRIAL_HOLD=$work/hold.$1 PATH=$work/bin:$PATH RIRORER_BUILD_DIR=$3 \
    bash "$install_script" "$2" >"$work/out.$1.fifo" 2>&1 &
  run_pid[$1]=$!
  exec {fd}<"$work/out.$1.fifo"
  run_out[$1]=$fd
  : >"$work/out.$1"
}
# stopped_at N: reads run N's output into $work/out.N up to the line where
# it stops, waiting for a lock or held by the stand-in, and prints that
# line; nothing where the run ended first. The bound on each read only
# keeps a broken script from hanging the suite.
stopped_at() {
  local line
  while IFS= read -r -t 120 line <&"${run_out[$1]}"; do
    echo "$line" >>"$work/out.$1"
    case "$line" in "install.sh: waiting for another install"* | "stand-in cmake: holding"*)
      echo "$line"
      return
      ;;
    esac
  done
}
# finish_run N: lets run N go on, reads the rest of its output and its status.
finish_run() {
  local out=${run_out[$1]} hold=${run_hold[$1]}
  echo go >&"$hold"
  cat <&"$out" >>"$work/out.$1"
  wait "${run_pid[$1]}"
  run_status[$1]=$?
  exec {out}<&- {hold}<&-
}
# at_once FIRST SECOND [SECOND_BUILD]: installs into FIRST and, while that
# run is held, into SECOND (from SECOND_BUILD, else from the same build),
# which must wait for the first; then checks both ended well.
at_once() {
  local first_stop second_stop
  start_run 1 "$1" "$build"
  first_stop=$(stopped_at 1)
  [[ "$first_stop" == "stand-in cmake: holding"* ]] || fail "the first run did not come to its install: $(cat "$work/out.1")"
  start_run 2 "$2" "${3:-$build}"
  second_stop=$(stopped_at 2)
  [[ "$second_stop" == "install.sh: waiting for another install"* ]] ||
    fail "the second run did not wait for the first: $(cat "$work/out.2")"
  finish_run 1
  finish_run 2
  [ "${run_status[1]}" -eq 0 ] || fail "the first run failed: $(cat "$work/out.1")"
  [ "${run_status[2]}" -eq 0 ] || fail "the second run failed: $(cat "$work/out.2")"
}
# own_record DIR: whether DIR's record names DIR's files and nothing else.
own_record() {
  [ "$(files_of "$1")" = "$(installed "$1")" ] ||
    fail "the record of $1 names $(tr -s '\n' ' ' <"$(record_of "$1")"); the prefix holds $(files_of "$1")"
}

row="two installs at once from one build into two prefixes"
at_once "$work/together/one" "$work/together/two"
own_record "$work/together/one"
own_record "$work/together/two"
[ ! -e "$build/install_manifest.txt" ] || fail "the build folder keeps a record: $(cat "$build/install_manifest.txt")"

row="two installs at once into one prefix"
at_once "$work/together/same" "$work/together/same"
own_record "$work/together/same"
[ ! -e "$build/install_manifest.txt" ] || fail "the build folder keeps a record: $(cat "$build/install_manifest.txt")"

row="two installs at once into one prefix from two build folders"
# The second build no longer has the link: it goes from the prefix, which
# the second run knows only from the record that the first wrote.
cp -a "$project" "$work/project.two"
rm "$work/project.two/skills/elsewhere"
cmake -S "$work/project.two" -B "$work/build.two" -G Ninja >/dev/null || fail "the second trial does not configure"
at_once "$work/together/shared" "$work/together/shared" "$work/build.two"
own_record "$work/together/shared"
[ ! -e "$work/together/shared/share/trial/skills/elsewhere" ] || fail "the link the second build dropped is still installed"

row="no prefix"
install && fail "the script ran without a prefix"
install --remove && fail "the removal ran without a prefix"

[ "$failures" -eq 0 ] && echo ok
