#!/usr/bin/env bash
# Installs the build into a prefix so that the prefix holds what this build
# installs and nothing of an earlier install that this one no longer has (a
# removed skill or prompt would otherwise stay installed, and the worker would
# go on reading it), or removes an install again.
# Usage: scripts/install.sh PREFIX
#        scripts/install.sh --remove PREFIX
#   RIRORER_BUILD_DIR names another build folder than build/ (as for build.sh).
# Stop the worker first: a running worker reads its installed files during a
# task.
#
# Only a build that is up to date with its sources is installed: the script
# first builds the installed programs and data (the target rirorer_installed,
# nothing to do after a good build) and, when that fails, installs and
# removes nothing and ends with status 1. Otherwise a build that failed after
# its sources changed (a commit that does not compile) would install the old
# programs beside the new commit's data.
#
# What an install laid out is recorded in the prefix itself,
# <prefix>/share/rirorer/install_manifest.txt, one absolute path a line: each
# prefix has its own record, whichever build folder or checkout installed
# into it, so that an install into another prefix changes nothing of what an
# upgrade or a removal of this one knows, and the record outlives the
# checkout. `cmake --install` writes its own record of each install into
# <build>/install_manifest.txt, whatever the prefix; the script takes it into
# the prefix and leaves the build folder's record as it found it. A record
# found there of the prefix (its files all lie below the prefix and not
# below one of its folders alone), as an earlier version of this script or a
# plain `cmake --install` left it, counts as the prefix's record too, and is
# taken into it by the next install or removal.
#
# An install removes every file of the prefix's previous record that the new
# install does not lay out, with the folders this leaves empty; --remove
# removes every file of the record below the prefix and the record itself,
# with the folders this leaves empty, and builds and installs nothing; when
# it finds no record of the prefix, or one that names no file below it, it
# removes nothing and ends with status 1. Nothing outside the prefix, nothing
# the records do not list, no folder that still holds something and never
# the prefix itself is removed.
#
# Runs at once wait for each other: a run holds a lock (flock) on the build
# folder and on the prefix from before it reads the first record until it
# has written the last, since `cmake --install` of one run rewrites the build
# folder's record that another is about to read, and two runs into one
# prefix share its record. An install makes the prefix first, to lock it. A
# run that finds a lock held says so and waits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/install.sh PREFIX | scripts/install.sh --remove PREFIX" >&2; exit 2; }
mode=install
if [ "${1:-}" = --remove ]; then mode=remove; shift; fi
[ $# -eq 1 ] && [ -n "$1" ] || usage
build="${RIRORER_BUILD_DIR:-$root/build}"
# The prefix with the links in its path resolved: a prefix spelled through a
# link to the installed folder is the same prefix, with the same record.
prefix=$(realpath -m -- "$1")
below="${prefix%/}/"
record="$prefix/share/rirorer/install_manifest.txt"
build_record="$build/install_manifest.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lock_folders DIR...: holds a lock on each folder DIR until the script ends.
# They are taken in the order of their resolved paths, whichever is the
# build folder and whichever the prefix, so that two runs that need the same
# two folders never each hold one and wait for the other.
lock_folders() {
  local dir fd
  while IFS= read -r -d '' dir; do
    exec {fd}<"$dir"
    if ! flock -n "$fd"; then
      echo "install.sh: waiting for another install or removal that holds $dir"
      flock "$fd"
    fi
  done < <(printf '%s\0' "$@" | LC_ALL=C sort -zu)
}
[ "$mode" = remove ] || mkdir -p -- "$prefix"
locked=()
for dir in "$(realpath -m -- "$build")" "$prefix"; do
  [ ! -d "$dir" ] || locked+=("$dir")
done
[ "${#locked[@]}" -eq 0 ] || lock_folders "${locked[@]}"

# normalized FILE: the record's paths in the prefix's spelling, sorted: the
# links in each path's folders resolved, the last component left as it is,
# so that a listed link is removed as the link.
normalized() {
  local line dir
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] || continue
    case "${line##*/}" in
      "" | . | ..) realpath -m -- "$line" ;;
      *)
        dir=$(realpath -m -- "${line%/*}/")
        printf '%s/%s\n' "${dir%/}" "${line##*/}"
        ;;
    esac
  done <"$1" | LC_ALL=C sort -u
}

# home_of SORTED: the deepest folder that every path of SORTED lies below,
# the prefix of the install it records; nothing for an empty list.
home_of() {
  awk 'NR == 1 { home = $0; sub(/\/[^\/]*$/, "", home) }
       { while (home != "" && index($0, home "/") != 1) sub(/\/[^\/]*$/, "", home) }
       END { if (NR > 0) print (home == "" ? "/" : home) }' "$1"
}

# The build folder's record, normalized, and the prefix it is of.
build_home=
if [ -f "$build_record" ]; then
  cp "$build_record" "$work/build_record.before"
  normalized "$build_record" >"$work/build_record.sorted"
  build_home=$(home_of "$work/build_record.sorted")
fi

# The previous install's record of the prefix, normalized: its own, and the
# build folder's where that is of the prefix.
: >"$work/previous.sorted"
[ ! -f "$record" ] || normalized "$record" >"$work/previous.sorted"
if [ "$build_home" = "$prefix" ]; then
  LC_ALL=C sort -u -o "$work/previous.sorted" "$work/previous.sorted" "$work/build_record.sorted"
fi

# write_record SORTED: replaces the prefix's record by SORTED in one rename,
# so that a kill leaves it whole, old or new.
write_record() {
  mkdir -p -- "${record%/*}"
  cp "$1" "$record.new"
  chmod 0644 "$record.new"
  mv -f -- "$record.new" "$record"
}

# settle_build_record: the build folder's record as the install found it, or
# none where that record was of the prefix (it is in the prefix's record now).
settle_build_record() {
  if [ -n "$build_home" ] && [ "$build_home" != "$prefix" ]; then
    cp "$work/build_record.before" "$build_record.new"
    mv -f -- "$build_record.new" "$build_record"
  else
    rm -f -- "$build_record"
  fi
}

# remove_path PATH: removes the file or link PATH below the prefix, then the
# folders above it that this leaves empty, up to the prefix and not the
# prefix itself.
remove_path() {
  local dir
  rm -f -- "$1"
  dir=${1%/*}
  while [[ "$dir" == "$below"?* ]] && rmdir -- "$dir" 2>/dev/null; do
    dir=${dir%/*}
  done
}

# remove_listed FILE WHY: removes each path FILE lists, saying so with WHY
# after it, and counts them in `removed`. Only what lies below the prefix,
# and only a file or a link: a folder goes only when the removals leave it
# empty.
removed=0
remove_listed() {
  local path
  while IFS= read -r path; do
    [[ "$path" == "$below"?* ]] || continue
    [ -f "$path" ] || [ -L "$path" ] || continue
    remove_path "$path"
    echo "install.sh: removed $path$2"
    removed=$((removed + 1))
  done <"$1"
}

# refuse_removal WHAT: says why nothing was removed, and which prefix the
# build folder's record is of, and ends with status 1.
refuse_removal() {
  local other="$build holds no install record (install_manifest.txt)"
  [ -z "$build_home" ] || other="the build folder's record $build_record is of the install into $build_home"
  echo "install.sh: $1; $other; nothing was removed from $prefix" >&2
  exit 1
}

if [ "$mode" = remove ]; then
  if [ ! -f "$record" ] && [ "$build_home" != "$prefix" ]; then
    refuse_removal "no install record of $prefix ($record does not exist)"
  fi
  if ! awk -v below="$below" 'index($0, below) == 1 && length($0) > length(below) { found = 1; exit }
                              END { exit !found }' "$work/previous.sorted"; then
    home=$(home_of "$work/previous.sorted")
    refuse_removal "the install record $record names no file below $prefix${home:+ (its files lie below $home)}"
  fi
  remove_listed "$work/previous.sorted" ""
  [ ! -e "$record.new" ] || remove_path "$record.new"
  [ ! -e "$record" ] || remove_path "$record"
  [ "$build_home" != "$prefix" ] || rm -f -- "$build_record"
  echo "install.sh: removed $removed file(s) of the install from $prefix, and its record"
  exit 0
fi

if ! cmake --build "$build" --target rirorer_installed; then
  echo "install.sh: the build in $build is not up to date with its sources and could not be brought up to date" \
    "(cmake --build $build --target rirorer_installed failed, above); nothing was installed or removed" >&2
  exit 1
fi

if ! cmake --install "$build" --prefix "$prefix"; then
  # A failed install may have laid out part of the new build and recorded
  # it: the prefix's record keeps those paths beside the previous ones, so
  # that the next install still removes what it does not lay out again.
  cp "$work/previous.sorted" "$work/kept"
  if [ -f "$build_record" ] && ! cmp -s "$build_record" "$work/build_record.before" 2>/dev/null; then
    normalized "$build_record" >>"$work/kept"
  fi
  LC_ALL=C sort -u -o "$work/kept" "$work/kept"
  [ ! -s "$work/kept" ] || write_record "$work/kept"
  settle_build_record
  echo "install.sh: the install into $prefix failed; nothing was removed" >&2
  exit 1
fi

normalized "$build_record" >"$work/current.sorted"
# The record first names both installs, so that a kill during the removals
# leaves what is still to remove in it for the next install.
LC_ALL=C sort -u "$work/previous.sorted" "$work/current.sorted" >"$work/both"
write_record "$work/both"
settle_build_record
LC_ALL=C comm -23 "$work/previous.sorted" "$work/current.sorted" >"$work/dropped"
remove_listed "$work/dropped" " (no longer installed)"
write_record "$work/current.sorted"
echo "install.sh: installed $(wc -l <"$work/current.sorted") file(s) into $prefix; removed $removed of the previous install"
