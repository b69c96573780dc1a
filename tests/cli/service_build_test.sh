#!/bin/sh
# The service's build (scripts/build.sh service, the target
# rirorer_installed) links exactly the programs that `cmake --install`
# installs: every installed program, and no test program or other program
# beside them.
#   service_build_test.sh BUILD_DIR NINJA
set -eu
build=$1
ninja=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The installed programs, by their path below the prefix; each lies at the
# same path below the build folder.
(cd "$work/prefix" && find . -type f -perm -u+x | sed 's|^\./||' | sort) >"$work/installed"
# What the target links: the outputs of its commands that are neither
# object files nor the precompiled header.
"$ninja" -C "$build" -t commands rirorer_installed >"$work/commands"
grep -o ' -o [^ ]*' "$work/commands" | sed 's/^ -o //' | grep -v -e '\.o$' -e '\.gch$' | sort -u >"$work/linked"
if ! diff -u "$work/installed" "$work/linked"; then
  echo "the service's build links other programs than the install step installs (- installed, + linked)"
  exit 1
fi
if [ ! -s "$work/installed" ]; then
  echo "the install step installed no program"
  exit 1
fi
echo "the service's build links the $(wc -l <"$work/installed") installed programs and nothing else"
