#!/usr/bin/env bash
# The working-tree listing row of scripts/bench.sh: the task's first listing
# of modified files on a clone of 100,000 files that the repository manager
# has just set up (the clone, then its permission step), beside the same
# listing on a fresh clone of the same repository (working_tree_listing_bench).
# Usage: scripts/bench_working_tree.sh <runs>. The repository and the clones
# live in a temporary folder that goes at the end. Prints its row; exits 1 when
# the two listings differ. RIRORER_BENCH_CPUS pins the timed program (and the
# git it starts) as in scripts/bench.sh; RIRORER_BUILD_DIR names another
# release tree (the code of another commit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
files=100000
build="${RIRORER_BUILD_DIR:-$root/build-bench}"
pin=()
[ -n "${RIRORER_BENCH_CPUS:-}" ] && pin=(taskset -c "$RIRORER_BENCH_CPUS")

RIRORER_BUILD_DIR="$build" "$root/scripts/build.sh" release working_tree_listing_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_files_repo.py" "$work" "$files" > "$work/input.json"
"${pin[@]}" "$build/bin/working_tree_listing_bench" "$work/input.json" "$work/results.json" "$work/times.json" "$runs"
status=0
if verdict=$(python3 "$root/bench/compare_working_tree.py" "$work/results.json"); then :; else
  status=1
fi

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
printf '\n%s, nproc %s%s, median of %s runs in wall time (the work is git'"'"'s)\n\n' "$model" "$(nproc)" \
  "${RIRORER_BENCH_CPUS:+, pinned to processors $RIRORER_BENCH_CPUS}" "$runs"
printf '%-14s %-16s %16s %16s %8s  %s\n' input files "after set-up ms" "fresh clone ms" ratio results
python3 - "$work/times.json" "$files" "$verdict" <<'PY'
import json, sys
times = json.load(open(sys.argv[1], encoding="utf-8"))
after, fresh = times["after_set_up"], times["fresh_clone"]
ratio = fresh / after if after > 0 else float("inf")
print("%-14s %-16s %16.1f %16.1f %7.2fx  %s" % ("first_listing", "{:,}".format(int(sys.argv[2])), after, fresh, ratio,
                                                sys.argv[3]))
PY
exit $status
