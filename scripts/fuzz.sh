#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (clang), each target for
# a set time. Not part of CI: CI replays what this keeps (test_fuzz_corpus).
#
# Usage: scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]
#   -t SECONDS  how long each target runs (default 60)
#   -j JOBS     build jobs (default 2)
#   TARGET      task_record run_config workflow_config project_paths event_stream
#               mcp_request served_path (default: all)
#
# Builds into build-fuzz/ (RIRORER_BUILD_DIR names another folder). Seeds come
# from tests/fuzz/seeds/<target>/; the inputs libFuzzer finds interesting go
# to build-fuzz/corpus/<target>/ (kept between runs, never committed); every
# input that crashes, hangs or exhausts memory is written to
# tests/fuzz/corpus/<target>/, which the sanitized test suite replays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
jobs=2
while getopts "t:j:h" option; do
  case "$option" in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
all_targets=(task_record run_config workflow_config project_paths event_stream mcp_request served_path)
targets=("${@:-${all_targets[@]}}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }
done

# clang and its libFuzzer runtime (scripts/install-deps.sh --fuzz installs them).
for package in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    { echo "$package is missing: run scripts/install-deps.sh --fuzz" >&2; exit 1; }
done

dir="${RIRORER_BUILD_DIR:-$root/build-fuzz}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DRIRORER_FUZZ=ON -DRIRORER_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -- -j "$jobs" "${targets[@]/#/fuzz_}" >"$dir/build.log" 2>&1 ||
  { tail -40 "$dir/build.log" >&2; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The configuration-file targets write every input to a file: in memory when it can.
[ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
status=0
for target in "${targets[@]}"; do
  work="$dir/corpus/$target"
  found="$root/tests/fuzz/corpus/$target"
  mkdir -p "$work" "$found"
  echo "== $target: ${seconds}s"
  log="$dir/fuzz_$target.log"
  # -timeout: one input taking longer is a hang; -rss_limit_mb: a memory blow-up.
  result=0
  "$dir/bin/fuzz_$target" "$work" "$root/tests/fuzz/seeds/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$found/" >"$log" 2>&1 || result=$?
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|fuzz property|artifact_prefix|Test unit written)" "$log" || true
  if [ "$result" -ne 0 ]; then
    echo "!! $target found a fault: see $log and $found/" >&2
    status=1
  fi
  rmdir --ignore-fail-on-non-empty "$found"
done
exit $status
