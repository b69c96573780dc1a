#!/usr/bin/env bash
# Installs the build into a prefix so that the prefix holds what this build
# installs and nothing of an earlier install that this one no longer has (a
# removed skill or prompt would otherwise stay installed, and the worker would
# go on reading it). Usage: scripts/install.sh PREFIX
#   RIRORER_BUILD_DIR names another build folder than build/ (as for build.sh).
# Stop the worker first: a running worker reads its installed files during a
# task.
#
# `cmake --install` records what it laid out in <build>/install_manifest.txt,
# one absolute path a line, and overwrites that record on every install. The
# record of the previous install is read before, and after the new install
# every file it lists that the new record does not is removed, with the
# folders that this leaves empty. Nothing outside the prefix and nothing the
# previous record does not list is ever removed; without a previous record
# (the first install) nothing is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: scripts/install.sh PREFIX" >&2; exit 2; }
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
removed=0
while IFS= read -r path; do
  # Only what lies below the prefix, and only a file or a link: a folder goes
  # only when the removals leave it empty.
  [[ "$path" == "$prefix"/* ]] || continue
  [ -f "$path" ] || [ -L "$path" ] || continue
  rm -f -- "$path"
  echo "install.sh: removed $path (no longer installed)"
  removed=$((removed + 1))
  dir=$(dirname -- "$path")
  while [[ "$dir" == "$prefix"/* ]] && rmdir -- "$dir" 2>/dev/null; do
    dir=$(dirname -- "$dir")
  done
done < <(LC_ALL=C comm -23 "$work/previous.sorted" "$work/current.sorted")
echo "install.sh: installed $(wc -l <"$work/current.sorted") file(s) into $prefix; removed $removed of the previous install"
