#!/usr/bin/env bash
# The editing engines' rows of scripts/bench.sh: the diff-match-patch port and
# its strategies (dmp_bench), the search-and-replace engine and hunk
# normalisation (edit_engines_bench), and the search_replace program over the
# recorded-edit corpus, each beside its Python reference over Debian's
# python3-diff-match-patch (installed here when missing) and difflib.
# Usage: scripts/bench_edit_engines.sh <runs>. Prints its rows; exits 1 when a
# result differs from the reference's. RIRORER_BENCH_CPUS pins the timed
# programs as in scripts/bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build="$root/build-bench"
work="$build/inputs"
seed=20261218
# The references need Debian's library, which the system interpreter sees.
python=/usr/bin/python3
pin=()
[ -n "${RIRORER_BENCH_CPUS:-}" ] && pin=(taskset -c "$RIRORER_BENCH_CPUS")

if ! "$python" -c 'import diff_match_patch' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y python3-diff-match-patch >/dev/null
fi
RIRORER_BUILD_DIR="$build" "$root/scripts/build.sh" release dmp_bench edit_engines_bench search_replace >/dev/null
mkdir -p "$work"
python3 "$root/bench/make_edit_inputs.py" "$seed" > "$work/edits.json"
"${pin[@]}" "$python" "$root/bench/reference/edit_engines.py" "$work/edits.json" "$work/edits.reference.json" \
  "$work/edits.reference_times.json" "$runs"
status=0
for program in dmp_bench edit_engines_bench; do
  "${pin[@]}" "$build/bin/$program" "$work/edits.json" "$work/$program.native.json" "$work/$program.native_times.json" "$runs"
  python3 "$root/bench/compare_edits.py" "$work/$program.native.json" "$work/edits.reference.json" \
    > "$work/$program.verdicts.json" || status=1
done

# The corpus through both programs, each run on the same copy of it.
corpus="$work/sr_cases"
rm -rf "$corpus" && mkdir -p "$corpus" && cp -R "$root/tests/data/sr_cases/." "$corpus/"

# Both sides run on the CPUs this script may use, or on RIRORER_BENCH_CPUS:
# pinned to the same ones when other work shares the machine.
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
cpus=$("${pin[@]}" sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
printf '\n%s, nproc %s, both sides on CPUs %s, one thread per side, median of %s runs\n' \
  "$model" "$(nproc --all)" "$cpus" "$runs"
"${pin[@]}" python3 - "$work" "$runs" "$build/bin/search_replace" "$python" "$root" "$corpus" <<'PY' || status=1
import json, os, resource, statistics, subprocess, sys
work, runs, native, python, root, corpus = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
reference = os.path.join(root, "bench", "reference", "search_replace.py")
with open(os.path.join(work, "edits.json"), encoding="utf-8") as f:
    data = json.load(f)
reference_times = json.load(open(os.path.join(work, "edits.reference_times.json")))

# Row: the input it measures, what the ratio must reach, whether a 5 s diff limit applies.
ROWS = [
    ("diff_main", "%d pairs of %d chars" % (len(data["diff"]), max(len(p["text1"]) for p in data["diff"])), 10, False),
    ("dmp_apply remap", "%d edits of 40 lines" % len(data["strategies"]), 10, True),
    ("dmp_apply", "%d edits of 40 lines" % len(data["strategies"]), 10, True),
    ("dmp_lines_apply", "%d edits of 40 lines" % len(data["strategies"]), 10, True),
    ("flexible_search_and_replace", "%d edits, 3000 lines" % len(data["flexible"]), 4, False),
    ("normalize_hunk", "%d hunks" % len(data["hunks"]), 10, True),
    ("make_new_lines_explicit", "%d hunks" % len(data["hunks"]), 10, True),
]
native_times, verdicts = {}, {}
for program in ("dmp_bench", "edit_engines_bench"):
    native_times.update(json.load(open(os.path.join(work, program + ".native_times.json"))))
    verdicts.update(json.load(open(os.path.join(work, program + ".verdicts.json"))))

def line(name, sizes, ours, theirs, needs, verdict):
    ratio = theirs / ours if ours > 0 else float("inf")
    mark = "" if needs is None or ratio >= needs else " (short)"
    shown = "-" if needs is None else ">=%d" % needs
    print("%-28s %-26s %10.1f %10.1f %7.1fx %5s  %s%s" % (name, sizes, ours, theirs, ratio, shown, verdict, mark))

print()
print("%-28s %-26s %10s %10s %8s %5s  %s" % ("input", "sizes", "C++ ms", "Python ms", "ratio", "needs", "results"))
for name, sizes, needs, limited in ROWS:
    ours, theirs = native_times[name], reference_times[name]
    verdict = verdicts[name]
    if limited and (ours["deadline_reached"] or theirs["slowest"] >= 5000):
        verdict = "void: a diff reached its time limit"
    line(name, sizes, ours["ms"], theirs["ms"], needs, verdict)

def timed_run(argv):
    folders = sorted(os.path.join(corpus, name) + "/" for name in os.listdir(corpus)
                     if os.path.isdir(os.path.join(corpus, name)))
    times, printed = [], None
    for _ in range(runs):
        # The child's CPU time, start-up included, like the rows' CPU times.
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        printed = subprocess.run(argv + folders, check=True, capture_output=True).stdout
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        times.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000)
    return printed, statistics.median(times)

ours, our_ms = timed_run([native])
theirs, their_ms = timed_run([python, reference])
expected = open(os.path.join(root, "tests", "data", "sr_cases", "expected.txt"), "rb").read()
verdict = "identical" if ours == theirs == expected else "matrices differ"
line("search_replace corpus", "%d folders, whole program" % len(ours.splitlines()[1:]), our_ms, their_ms, None, verdict)
sys.exit(0 if verdict == "identical" else 1)
PY
exit $status
