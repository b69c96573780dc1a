#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [release|service|sanitize] [ninja options and targets...]
#   release  -> build/          (everything: the applications in build/bin/, the tests)
#   service  -> build/          (release flags; only what `cmake --install build` installs)
#   sanitize -> build-sanitize/ (AddressSanitizer + UndefinedBehaviorSanitizer, with tests)
# RIRORER_BUILD_DIR names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
# Cache hits across clones in other folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
case "$kind" in
  release|service) dir="${RIRORER_BUILD_DIR:-$root/build}"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1") ;;
  sanitize) dir="${RIRORER_BUILD_DIR:-$root/build-sanitize}"; flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DRIRORER_SANITIZE=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# The service's build: the installed programs and their data (the target
# rirorer_installed), in the release's folder.
targets=()
[ "$kind" = service ] && targets=(rirorer_installed)
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -- "$@" "${targets[@]}"
