#!/usr/bin/env bash
# Lists the files of worker libraries that neither worker program uses: the
# sources whose objects the linker leaves out of both `rirorer` and
# `rirorer-full`, and the headers that no object linked into either includes.
# Such a file belongs in a standby library, or on the list below of files
# kept on purpose, with its reason. Prints each file listed (a kept one with
# its reason); fails when a file is listed that is not kept on purpose. A
# kept file that a worker program uses now gets a note on standard error.
#
# Usage: scripts/file-status-audit.sh
#   RIRORER_BUILD_DIR  the audit's build folder (default build-audit/): a
#                      release build of the worker programs with every source
#                      its own object (RIRORER_BATCHED=OFF), so that the
#                      linker's choice is a choice of files
#   JOBS               parallel jobs of the build (default 3)
#
# How: lld links a static library's member only when it defines a symbol
# still wanted, and `--why-extract` names each member it takes; the
# program's own objects and the members taken are what runs. The compiler's
# dependency lists (`ninja -t deps`) give the headers each of those objects
# includes, the precompiled header's among them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="${RIRORER_BUILD_DIR:-$root/build-audit}"
programs=(rirorer rirorer-full)

# Files of worker libraries that neither worker program uses, kept where they
# are on purpose: <path below src/>|<reason>.
kept=(
  "data/rirorer_task_documentation.cpp|the worker uses the enum RirorerTaskDocumentation but not documentation_mode_from_string, the one function defined here; the enum and its reading stay together"
  "services/claudecode/claude_response.cpp|the worker uses the types ClaudeResponse and ConversationMessage but calls none of the members defined here; a type's members stay in one library"
  "services/git/related_commit.cpp|the worker uses the types RelatedCommit and CommitAuthor but calls none of the members defined here; a type's members stay in one library"
  "workflow/middleware/execution_exceptions.cpp|the worker throws and catches StopExecutionException; its one member defined here, no_keys(), is called only where the optimiser proves a state present; a type's members stay in one library"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$dir" -G Ninja -DRIRORER_BATCHED=OFF -DRIRORER_BUILD_TESTS=OFF >/dev/null
RIRORER_BUILD_DIR="$dir" "$root/scripts/build.sh" release -j"${JOBS:-3}" "${programs[@]}" >"$work/build.log" ||
  { cat "$work/build.log" >&2; exit 1; }

# The files of the worker libraries, as paths below src/ (the layer check's
# manifest and the build's own ownership rules).
cat >"$work/worker_files.cmake" <<'EOF'
include(${MANIFEST})
include(${OWNERSHIP})
foreach(id IN LISTS RIRORER_LIBRARIES)
  if(RIRORER_STATUS_${id} STREQUAL "worker")
    rirorer_owned_files(files "${RIRORER_SOURCE_DIR}/src" ${id} "${RIRORER_ROOTS}" *.hpp *.cpp)
    foreach(file IN LISTS files)
      message("${id} ${file}")
    endforeach()
  endif()
endforeach()
EOF
cmake -DMANIFEST="$dir/layer_manifest.cmake" -DOWNERSHIP="$root/cmake/RirorerOwnership.cmake" \
  -P "$work/worker_files.cmake" 2>"$work/worker_files"

# The members each program's link takes: its link command once more, with
# --why-extract.
for program in "${programs[@]}"; do
  command=$(ninja -C "$dir" -t commands "$program" | tail -n 1)
  command=${command% && :}
  (cd "$dir" && eval "$command -Wl,--why-extract=$work/$program.why")
done

# The dependency lists of every object of the build.
ninja -C "$dir" -t deps >"$work/deps"

python3 - "$root" "$dir" "$work" "${programs[@]}" <<'EOF' >"$work/listed"
import os, re, sys
root, build, work, programs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
src = os.path.join(root, "src") + "/"

worker = {}  # path below src/ -> library id
for line in open(os.path.join(work, "worker_files")):
    library, path = line.split()
    worker[path] = library

# Objects by target, each with its dependency list.
deps = {}
current = None
for line in open(os.path.join(work, "deps")):
    if line.startswith("    "):
        path = os.path.normpath(os.path.join(build, line.strip()))
        deps[current].append(path)
    elif line.strip():
        current = line.split(":")[0]
        deps[current] = []

def source_of(obj):
    m = re.match(r"CMakeFiles/([^/]+)\.dir/(.+)\.o$", obj)
    return (m.group(1), m.group(2)) if m else (None, None)

# Archive members by (archive, member name); a name that two objects of one
# library share cannot be told apart by the linker's report.
members = {}
for obj in deps:
    target, source = source_of(obj)
    if target and source.startswith("src/"):
        members.setdefault(("lib%s.a" % target, os.path.basename(source) + ".o"), []).append(obj)

linked = set()
for program in programs:
    for obj in deps:
        if source_of(obj)[0] == program:
            linked.add(obj)
    for line in open(os.path.join(work, program + ".why")).readlines()[1:]:
        extracted = line.split("\t")[1]
        m = re.match(r"(?:.*/)?([^/(]+\.a)\((.+)\)$", extracted)
        if not m:
            continue
        objs = members.get((m.group(1), m.group(2)), [])
        if len(objs) > 1:
            sys.exit("two objects of %s are named %s: the linker's report cannot tell them apart" % m.groups())
        linked.update(objs)
if not linked:
    sys.exit("the links took nothing: no report to read")

used = set()
for obj in linked:
    used.add(os.path.join(root, source_of(obj)[1]))
    used.update(deps[obj])
# Every object is compiled with the precompiled header: what it includes is
# included everywhere.
for obj, paths in deps.items():
    if "cmake_pch" in obj:
        used.update(paths)

for path, library in sorted(worker.items()):
    if src + path not in used:
        print(path)
EOF

status=0
while read -r path; do
  reason=""
  for entry in "${kept[@]}"; do
    [[ "${entry%%|*}" == "$path" ]] && reason=${entry#*|}
  done
  if [[ -n "$reason" ]]; then
    echo "$path: kept: $reason"
  else
    echo "$path: used by neither worker program: move it to a standby library, or keep it on the list with its reason"
    status=1
  fi
done <"$work/listed"
# A file kept on purpose that a worker program uses now needs its entry no more.
for entry in "${kept[@]}"; do
  grep -qxF "${entry%%|*}" "$work/listed" ||
    echo "note: ${entry%%|*} is kept on purpose but used by a worker program now: drop its entry" >&2
done
exit $status
