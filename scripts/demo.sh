#!/usr/bin/env bash
# Runs the testing command offline on the example in examples/demo: one FIX
# task of the platform against a small sample application, with the platform's
# services replaced by offline mocks and the mock coding agent. Installs and
# builds nothing (run scripts/install-deps.sh and scripts/build.sh release rirorer rirorer-full
# first); needs git. Everything it makes lives in a new temporary work
# directory, which it keeps so that the log can be read afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/bin/rirorer-full"
example="$root/examples/demo"
if [ ! -x "$app" ]; then
  echo "The command line is not built yet: $app does not exist (run scripts/build.sh release rirorer rirorer-full)." >&2
  exit 1
fi
command -v git >/dev/null || { echo "The demo needs git." >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rirorer-demo.XXXXXX")
echo "Work directory: $work"

# The sample application as a local git repository whose origin is a local
# bare repository, so that branch and remote operations work offline.
git_demo() { git -c user.name="Rirorer Demo" -c user.email="demo@example.invalid" -c init.defaultBranch=main "$@"; }
cp -R "$example/sample-app" "$work/sample-app"
git_demo init -q "$work/sample-app"
git_demo -C "$work/sample-app" add -A
git_demo -C "$work/sample-app" commit -q -m "Sample greeting service"
git_demo init -q --bare "$work/origin.git"
git_demo -C "$work/sample-app" remote add origin "$work/origin.git"
git_demo -C "$work/sample-app" push -q -u origin main
git_demo -C "$work/sample-app" remote set-head origin main

# The project-paths file names the checkout inside the work directory.
while IFS= read -r line; do printf '%s\n' "${line//@WORKDIR@/$work}"; done \
  < "$example/project_paths.template.jsonl" > "$work/project_paths.jsonl"

# A home folder and an SSH key folder of the demo's own, so nothing of the
# operator's is copied; platform addresses that lead nowhere, so nothing can
# leave the machine.
mkdir -p "$work/home" "$work/ssh"
status=0
env HOME="$work/home" QUORVELTA_SSH_DIR="$work/ssh" \
  QUORVELTA_BASE_API_ENDPOINT=http://127.0.0.1:9 QUORVELTA_BASE_API_ENDPOINT_2=http://127.0.0.1:9 \
  QUORVELTA_BASE_APP_ENDPOINT=http://127.0.0.1:9 QUORVELTA_KETTRO_BASE_URL=http://127.0.0.1:9 \
  "$app" task-run-with-mock-task \
    --auth-token demo-offline-token \
    --task-path "$example/task.json" \
    --workdir "$work" \
    --project-path-file "$work/project_paths.jsonl" \
    --config-file "$example/workflow_config.json" \
    --log-path "$work/logs" \
    --mock-agent \
    > "$work/console.txt" 2>&1 || status=$?

log=$(ls -t "$work"/logs/quorvelta_rirorer.log_*.log 2>/dev/null | head -n 1 || true)
echo
echo "How far the task got:"
grep -E "Resolved workdir|Code validation strategy|model for agent workflow|execution mode|Starting execution of|System failure|was refused|Task finished|No further iterations|exiting task loop" \
  "${log:-$work/console.txt}" | sed -e 's/^\[[^]]*\] - //' -e 's/^/  /' || true
echo
echo "Chat logs of the task's review model:"
grep -F "Creating log file in '$work/logs/ai_logs'" "$work/console.txt" | sed 's/^/  /' || true
ls "$work"/logs/ai_logs/ai_chat_model_log_*.log 2>/dev/null | sed 's/^/  /' || echo "  none"
if [ -f "$work/.pelverin_state" ]; then
  echo
  echo "State file $work/.pelverin_state:"
  sed 's/^/  /' "$work/.pelverin_state"
fi
echo
if [ "$status" -ne 0 ]; then
  echo "The command failed with status $status; its output is in $work/console.txt:" >&2
  tail -n 20 "$work/console.txt" >&2
fi
echo "Log file: ${log:-none (see $work/console.txt)}"
exit "$status"
