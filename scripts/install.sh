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
# `cmake --install` records what it laid out in <build>/install_manifest.txt,
# one absolute path a line, and overwrites that record on every install. The
# record of the previous install is read before, and after the new install
# every file it lists that the new record does not is removed, with the
# folders that this leaves empty. Nothing outside the prefix and nothing the
# previous record does not list is ever removed; without a previous record
# (the first install) nothing is. --remove removes every file the record
# lists below the prefix, with the folders this leaves empty, and builds and
# installs nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/install.sh PREFIX | scripts/install.sh --remove PREFIX" >&2; exit 2; }
mode=install
if [ "${1:-}" = --remove ]; then mode=remove; shift; fi
[ $# -eq 1 ] && [ -n "$1" ] || usage
build="${RIRORER_BUILD_DIR:-$root/build}"
# Both records and the prefix compared in one spelling: absolute, without
# `.`, `..` or doubled slashes (symbolic links are left as they are, so a
# removed link is the link itself).
prefix=$(realpath -ms -- "$1")
manifest="$build/install_manifest.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# normalized FILE: the record's paths in that one spelling, sorted.
normalized() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    [ -z "$line" ] || realpath -ms -- "$line"
  done <"$1" | LC_ALL=C sort -u
}

# remove_listed FILE WHY: removes each path FILE lists, saying so with WHY
# after it, and counts them in `removed`. Only what lies below the prefix,
# and only a file or a link: a folder goes only when the removals leave it
# empty.
removed=0
remove_listed() {
  local path dir
  while IFS= read -r path; do
    [[ "$path" == "$prefix"/* ]] || continue
    [ -f "$path" ] || [ -L "$path" ] || continue
    rm -f -- "$path"
    echo "install.sh: removed $path$2"
    removed=$((removed + 1))
    dir=$(dirname -- "$path")
    while [[ "$dir" == "$prefix"/* ]] && rmdir -- "$dir" 2>/dev/null; do
      dir=$(dirname -- "$dir")
    done
  done <"$1"
}

if [ "$mode" = remove ]; then
  [ -f "$manifest" ] || {
    echo "install.sh: $build holds no install record (install_manifest.txt); nothing was removed" >&2
    exit 1
  }
  normalized "$manifest" >"$work/installed"
  remove_listed "$work/installed" ""
  echo "install.sh: removed $removed file(s) of the install from $prefix"
  exit 0
fi

if ! cmake --build "$build" --target rirorer_installed; then
  echo "install.sh: the build in $build is not up to date with its sources and could not be brought up to date" \
    "(cmake --build $build --target rirorer_installed failed, above); nothing was installed or removed" >&2
  exit 1
fi

: >"$work/previous"
[ ! -f "$manifest" ] || cp "$manifest" "$work/previous"
if ! cmake --install "$build" --prefix "$prefix"; then
  # A failed install may have written a partial record: keep the previous
  # one's paths in it, so that the next install still removes them.
  if [ -f "$manifest" ]; then
    { echo; cat "$work/previous"; } >>"$manifest"  # the record ends without a newline
  else
    cp "$work/previous" "$manifest"
  fi
  echo "install.sh: the install into $prefix failed; nothing was removed" >&2
  exit 1
fi

normalized "$work/previous" >"$work/previous.sorted"
normalized "$manifest" >"$work/current.sorted"
LC_ALL=C comm -23 "$work/previous.sorted" "$work/current.sorted" >"$work/dropped"
remove_listed "$work/dropped" " (no longer installed)"
echo "install.sh: installed $(wc -l <"$work/current.sorted") file(s) into $prefix; removed $removed of the previous install"
