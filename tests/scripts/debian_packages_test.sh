#!/usr/bin/env bash
# The Debian packages scripts/install-deps.sh asks apt-get for
# (scripts/lib/debian_packages.sh), with stand-ins for dpkg-query, apt-get
# and sudo first on PATH and none of the npm steps run: Debian's engine
# packages only where the machine has no container engine, Docker's own
# engine being left in place. Prints "ok", else one line per failed row.
#   debian_packages_test.sh SOURCE_DIR FAKE_DPKG_QUERY FAKE_RECORDER FAKE_SUDO
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/on-path" "$work/sbin"
# A stand-in that is not there would let the real program answer.
for stand_in in "$2" "$3" "$4"; do
  [ -x "$stand_in" ] || { echo "no stand-in program at $stand_in"; exit 1; }
done
ln -s "$(realpath "$2")" "$work/bin/dpkg-query"
ln -s "$(realpath "$3")" "$work/bin/apt-get"
ln -s "$(realpath "$4")" "$work/bin/sudo"
printf '#!/bin/sh\nexit 0\n' >"$work/dockerd"
chmod +x "$work/dockerd"

# This machine's PATH without the folders that hold a dockerd, so that each
# row alone decides whether there is one.
clean_path=
IFS=: read -ra entries <<<"$PATH"
for dir in "${entries[@]}"; do
  [ -x "$dir/dockerd" ] || clean_path+=${clean_path:+:}$dir
done

# The packages of the apt-get install call, one a line, whether it came
# straight (as root) or through sudo (the stand-in records it there).
asked() {
  python3 - "$work/apt-get.jsonl" "$work/sudo.txt" <<'PY'
import json, os, sys
calls = []
if os.path.exists(sys.argv[1]):
    calls += [json.loads(line)["argv"] for line in open(sys.argv[1])]
if os.path.exists(sys.argv[2]):
    calls += [line.split()[1:] for line in open(sys.argv[2]) if line.startswith("apt-get ")]
for argv in calls:
    if argv and argv[0] == "install":
        print("\n".join(word for word in argv[1:] if not word.startswith("-")))
PY
}

failures=0
fail() { echo "$row: $*"; failures=$((failures + 1)); }

# run_row NAME INSTALLED DOCKERD ENGINE_NOTE
#   INSTALLED    the packages dpkg reports installed ("*": all of them)
#   DOCKERD      where a dockerd lies: none, on-path, sbin (a usual folder off PATH)
#   ENGINE_NOTE  what the one line about an installed engine names; empty: no such line
# Then the expectations of the row: expect_asked / expect_not_asked PACKAGE...
run_row() {
  row=$1
  rm -f "$work/apt-get.jsonl" "$work/sudo.txt" "$work/on-path/dockerd" "$work/sbin/dockerd"
  [ "$3" = none ] || cp "$work/dockerd" "$work/$3/dockerd"
  (
    export PATH="$work/bin:$work/on-path:$clean_path" FAKE_DPKG_INSTALLED=$2
    export FAKE_RECORDER_RECORD="$work/apt-get.jsonl" FAKE_SUDO_CALLS="$work/sudo.txt"
    # shellcheck source=../../scripts/lib/debian_packages.sh
    . "$source_dir/scripts/lib/debian_packages.sh"
    engine_dirs=("$work/sbin")
    install_debian_packages
  ) >"$work/out" 2>"$work/err" || fail "the install failed: $(cat "$work/err")"
  asked >"$work/asked"
  local notes
  notes=$(grep -c "container engine is already installed" "$work/err")
  if [ -z "$4" ]; then
    [ "$notes" -eq 0 ] || fail "an engine is named: $(cat "$work/err")"
  elif [ "$notes" -ne 1 ] || ! grep -qF "($4)" "$work/err"; then
    fail "not one line naming $4: $(cat "$work/err")"
  fi
}
expect_asked() {
  for p in "$@"; do grep -qx -- "$p" "$work/asked" || fail "$p not asked for (asked: $(echo $(cat "$work/asked")))"; done
}
expect_not_asked() {
  for p in "$@"; do ! grep -qx -- "$p" "$work/asked" || fail "$p asked for"; done
}

engine_packages=(docker.io containerd runc)

run_row "Docker's engine installed: no engine package, compose v1 and mmdebstrap still" \
  "docker-ce docker-ce-cli containerd.io docker-compose-plugin" none docker-ce
expect_not_asked "${engine_packages[@]}"
expect_asked mmdebstrap docker-compose git

run_row "Docker's containerd.io alone: no engine package" containerd.io none containerd.io
expect_not_asked "${engine_packages[@]}"
expect_asked mmdebstrap docker-compose

run_row "a dockerd on PATH and no package: no engine package" "" on-path "$work/on-path/dockerd"
expect_not_asked "${engine_packages[@]}"
expect_asked mmdebstrap docker-compose

run_row "a dockerd in a usual folder off PATH and no package: no engine package" "" sbin "$work/sbin/dockerd"
expect_not_asked "${engine_packages[@]}"
expect_asked mmdebstrap docker-compose

run_row "no engine at all: Debian's docker.io" "" none ""
expect_asked docker.io mmdebstrap docker-compose

run_row "Debian's docker.io installed, its dockerd on PATH: kept, and said so" "docker.io" on-path docker.io
expect_asked mmdebstrap docker-compose

run_row "every package installed: apt-get is not run" "*" none docker-ce
[ ! -e "$work/apt-get.jsonl" ] && [ ! -e "$work/sudo.txt" ] || fail "apt-get was run"

[ "$failures" -eq 0 ] && echo ok
