#!/usr/bin/env bash
# The diff application rows of scripts/bench.sh: the diff program's applier
# (apply_diff_bench) beside bench/reference/apply_diff.py, the same steps on
# Python lists, on 200,000 lines: 100,000 one-line hunks, and one hunk adding
# 200,000 lines before line 1. Usage: scripts/bench_apply_diff.sh <runs>.
# Prints its rows; exits 1 when a result differs from the reference's.
# RIRORER_BENCH_CPUS pins the timed programs as in scripts/bench.sh;
# RIRORER_BUILD_DIR names another release tree (the code of another commit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build="${RIRORER_BUILD_DIR:-$root/build-bench}"
work="$build/inputs"
pin=()
[ -n "${RIRORER_BENCH_CPUS:-}" ] && pin=(taskset -c "$RIRORER_BENCH_CPUS")

RIRORER_BUILD_DIR="$build" "$root/scripts/build.sh" release apply_diff_bench >/dev/null
mkdir -p "$work"
python3 "$root/bench/make_diff_inputs.py" 200000 100000 > "$work/diffs.json"
"${pin[@]}" "$build/bin/apply_diff_bench" "$work/diffs.json" "$work/diffs.native.json" "$work/diffs.native_times.json" \
  "$runs"
"${pin[@]}" python3 "$root/bench/reference/apply_diff.py" "$work/diffs.json" "$work/diffs.reference.json" \
  "$work/diffs.reference_times.json" "$runs"
status=0
if verdict=$(python3 "$root/bench/compare_apply_diff.py" "$work/diffs.native.json" "$work/diffs.reference.json"); then :
else
  status=1
fi

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
printf '\n%s, nproc %s, one thread per side%s, median of %s runs in CPU time\n\n' "$model" "$(nproc)" \
  "${RIRORER_BENCH_CPUS:+ pinned to processors $RIRORER_BENCH_CPUS}" "$runs"
printf '%-16s %-40s %10s %10s %8s  %s\n' input sizes "C++ ms" "Python ms" ratio results
python3 - "$work/diffs.native_times.json" "$work/diffs.reference_times.json" "$verdict" <<'PY'
import json, sys
native, reference = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
SIZES = {"one_line_hunks": "100,000 one-line hunks, 200,000 lines",
         "lines_on_top": "200,000 lines added before line 1"}
for name in native:
    ratio = reference[name] / native[name] if native[name] > 0 else float("inf")
    print("%-16s %-40s %10.1f %10.1f %7.1fx  %s" % (name, SIZES.get(name, ""), native[name], reference[name], ratio,
                                                   sys.argv[3]))
PY
exit $status
