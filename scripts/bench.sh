#!/usr/bin/env bash
# Times the worker's CPU-heavy pure functions beside their Python references
# on the same inputs, checks that both give the same results, and prints one
# table; then the first working-tree listing after a clone's set-up beside
# the same listing on a fresh clone. Usage: scripts/bench.sh [runs]   (median
# of `runs`, default 5)
# RIRORER_BENCH_CPUS (a taskset list, "13,14") pins every timed program, native
# and reference alike, to those processors; the build is not pinned.
# A benchmark, not a test: its timings never fail anything; a result that
# differs from the reference does (exit 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build="$root/build-bench"
work="$build/inputs"
# The project's own history, at a commit that stays put.
history_commit=4293a21
pin=()
[ -n "${RIRORER_BENCH_CPUS:-}" ] && pin=(taskset -c "$RIRORER_BENCH_CPUS")

# The pinned npm packages in tools/ are one of the inputs.
"$root/scripts/install-deps.sh"
RIRORER_BUILD_DIR="$build" "$root/scripts/build.sh" release related_commits_bench changed_lines_bench json_read_bench \
  >/dev/null
mkdir -p "$work"
python3 "$root/bench/make_inputs.py" generated 3000 20261218 > "$work/generated.json"
python3 "$root/bench/make_inputs.py" history "$root" "$history_commit" 400 > "$work/history.json"
python3 "$root/bench/make_changed_lines_inputs.py" generated 500 20261218 > "$work/js_generated.pairs.json"
python3 "$root/bench/make_changed_lines_inputs.py" packages "$root/tools" 20261218 > "$work/js_packages.pairs.json"
python3 "$root/bench/make_json_inputs.py" 100000 20261218 > "$work/json_lines.json"

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
machine=$(printf '%s, nproc %s, one thread per side%s, median of %s runs in CPU time' "$model" "$(nproc)" \
  "${RIRORER_BENCH_CPUS:+ pinned to processors $RIRORER_BENCH_CPUS}" "$runs")
printf '%s\n\n' "$machine"
printf '%-10s %-16s %8s %12s %12s %8s  %s\n' input ranking commits "C++ ms" "Python ms" ratio results
status=0
for input in generated history; do
  data="$work/$input.json"
  "${pin[@]}" "$build/bin/related_commits_bench" "$data" "$work/$input.native.json" "$work/$input.native_times.json" "$runs"
  "${pin[@]}" python3 "$root/bench/reference/related_commits.py" "$data" "$work/$input.reference.json" \
    "$work/$input.reference_times.json" "$runs"
  if verdict=$(python3 "$root/bench/compare.py" "$work/$input.native.json" "$work/$input.reference.json"); then :; else
    status=1
  fi
  python3 - "$data" "$work/$input.native_times.json" "$work/$input.reference_times.json" "$input" "$verdict" <<'PY'
import json, sys
data, native, reference = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:4])
for name in native:
    ratio = reference[name] / native[name] if native[name] > 0 else float("inf")
    print("%-10s %-16s %8d %12.1f %12.1f %7.1fx  %s" % (sys.argv[4], name, len(data["commits"]), native[name],
                                                      reference[name], ratio, sys.argv[5]))
PY
done

# Changed lines of JavaScript pairs and the calls on them. The reference reads
# the calls our extractor found, so parsing is timed on our side only.
printf '\n%s\n\n%-12s %-28s %8s %12s %12s %8s  %s\n' "$machine" input measure pairs "C++ ms" "Python ms" ratio results
for input in js_generated js_packages; do
  data="$work/$input.json"
  "$build/bin/changed_lines_bench" calls "$work/$input.pairs.json" "$data"
  "${pin[@]}" "$build/bin/changed_lines_bench" "$data" "$work/$input.native.json" "$work/$input.native_times.json" "$runs"
  "${pin[@]}" python3 "$root/bench/reference/changed_lines.py" "$data" "$work/$input.reference.json" \
    "$work/$input.reference_times.json" "$runs"
  if verdict=$(python3 "$root/bench/compare_changed_lines.py" "$work/$input.native.json" \
                 "$work/$input.reference.json"); then :; else
    status=1
  fi
  python3 - "$data" "$work/$input.native_times.json" "$work/$input.reference_times.json" "$input" "$verdict" <<'PY'
import json, sys
data, native, reference = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:4])
pairs = len(data["pairs"])
for name in native:
    if name in reference:
        ratio = reference[name] / native[name] if native[name] > 0 else float("inf")
        print("%-12s %-28s %8d %12.1f %12.1f %7.1fx  %s" % (sys.argv[4], name, pairs, native[name], reference[name],
                                                           ratio, sys.argv[5]))
    else:
        print("%-12s %-28s %8d %12.1f %12s %8s  %s" % (sys.argv[4], name + " (C++ only)", pairs, native[name], "-",
                                                       "-", "-"))
PY
done

# Reading wide request lines, one of them of keys made to collide under a
# fixed hash: core::parse_json beside Python's json.loads of the same lines.
# The native side is asked to take at most twice the reference's time
# (ratio >= 0.5).
printf '\n%s\n\n%-16s %-34s %10s %10s %8s %6s  %s\n' "$machine" input sizes "C++ ms" "Python ms" ratio needs results
"${pin[@]}" "$build/bin/json_read_bench" "$work/json_lines.json" "$work/json_lines.native.json" \
  "$work/json_lines.native_times.json" "$runs"
"${pin[@]}" python3 "$root/bench/reference/json_read.py" "$work/json_lines.json" "$work/json_lines.reference.json" \
  "$work/json_lines.reference_times.json" "$runs"
if verdict=$(python3 "$root/bench/compare_json_read.py" "$work/json_lines.native.json" \
               "$work/json_lines.reference.json"); then :; else
  status=1
fi
python3 - "$work/json_lines.json" "$work/json_lines.native_times.json" "$work/json_lines.reference_times.json" \
  "$work/json_lines.native.json" "$verdict" <<'PY'
import json, sys
lines, native, reference, read = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:5])
for name in native:
    ratio = reference[name] / native[name] if native[name] > 0 else float("inf")
    sizes = "%d keys, %.1f MB" % (len(read[name]["keys"]), len(lines[name].encode("utf-8")) / 1e6)
    mark = "" if ratio >= 0.5 else " (short)"
    print("%-16s %-34s %10.1f %10.1f %7.2fx %6s  %s%s" % (name, sizes, native[name], reference[name], ratio, ">=0.5",
                                                         sys.argv[5], mark))
PY

# The editing engines' rows, in a table of their own.
"$root/scripts/bench_edit_engines.sh" "$runs" || status=1

# Applying diffs, in a table of its own.
"$root/scripts/bench_apply_diff.sh" "$runs" || status=1

# The first working-tree listing after a clone's set-up, beside a fresh
# clone's, in a table of its own.
"$root/scripts/bench_working_tree.sh" "$runs" || status=1
exit $status
