#!/usr/bin/env bash
# Runs the public command offline on the example in examples/demo: one FIX
# task, claimed from a small platform on loopback, for a sample application
# whose "origin" is a local bare repository. The worker clones it, has the real
# coding agent program fix it (its model is a scripted Messages API on
# loopback), starts it by its script, has the stand-in test runner check it,
# commits, pushes and asks the no-op hosting backend for the pull request.
#
# Needs git, python3 and the agent program (scripts/install-deps.sh installs
# them); builds what it runs (scripts/build.sh release, or the build kind in
# RIRORER_BUILD_KIND). Everything it makes lives in a new temporary folder,
# kept so that the logs can be read afterwards. RIRORER_DEMO_TIME_LIMIT bounds
# the worker's run (seconds, 900 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
example="$root/examples/demo"
kind=${RIRORER_BUILD_KIND:-release}
case "$kind" in
  release) build="$root/build" ;;
  sanitize) build="$root/build-sanitize" ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
agent_bin="$root/tools/claude-code/node_modules/.bin"
time_limit=${RIRORER_DEMO_TIME_LIMIT:-900}

# --- prerequisites -----------------------------------------------------------
missing=()
for program in git python3 node timeout; do command -v "$program" >/dev/null || missing+=("$program"); done
[ -x "$agent_bin/claude" ] || missing+=("the coding agent program ($agent_bin/claude)")
if ((${#missing[@]})); then
  printf 'The demo needs: %s. Run scripts/install-deps.sh first.\n' "${missing[*]}" >&2
  exit 1
fi

# --- build -------------------------------------------------------------------
echo "Building the worker and the demo's servers and stand-ins ($kind)..."
"$root/scripts/build.sh" "$kind" rirorer demo_platform demo_model_api fake_quorvelta fake_gh >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rirorer-demo.XXXXXX")
echo "Work directory: $work"

# --- the origin and the demo's own home ------------------------------------
# The sample application as the only commit of a local bare repository; the
# demo's git configuration sends the hosting address of the task's repository
# there for clone, fetch and push.
git_demo() { git -c user.name="Rirorer Demo" -c user.email="demo@example.invalid" -c init.defaultBranch=main "$@"; }
origin="$work/origin.git"
cp -R "$example/sample-app" "$work/sample-app-source"
git_demo init -q "$work/sample-app-source"
git_demo -C "$work/sample-app-source" add -A
git_demo -C "$work/sample-app-source" commit -q -m "Sample greeting service"
git_demo init -q --bare "$origin"
git_demo -C "$work/sample-app-source" push -q "$origin" main
mkdir -p "$work/home" "$work/ssh"
cat > "$work/home/.gitconfig" <<EOF
[user]
	name = Rirorer Demo
	email = demo@example.invalid
[init]
	defaultBranch = main
[url "$origin"]
	insteadOf = https://github.com/demo-org/sample-app.git
EOF

# --- the application's port ------------------------------------------------
# 8080 when nothing listens there, else a free one; either way written into a
# copy of the task, whose start script reads it from PORT.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=8080
if port_taken "$port"; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "Port 8080 is taken; the application uses port $port."
fi
python3 - "$example/task.json" "$work/task.json" "$port" <<'EOF'
import json, sys
source, target, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
task = json.load(open(source))
for repository in task["settings"]["repositories"]:
    repository["entryPoint"] = f"http://127.0.0.1:{port}/"
    repository["processPorts"] = [port]
json.dump(task, open(target, "w"), indent=2)
EOF

# --- servers, and their end on every way out --------------------------------
pids=()
worker=""
stop_all() {
  trap - EXIT INT TERM
  if [ -n "$worker" ]; then
    kill -TERM "$worker" 2>/dev/null || true
    wait "$worker" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_all EXIT
trap 'echo "Interrupted; stopping the demo." >&2; stop_all; exit 130' INT TERM

# The servers run in sessions of their own, so that a Ctrl-C in the terminal
# reaches only this script: the worker still reports to the platform while it
# stops, and the servers go after it.
start_server() {  # name, program, arguments...
  local name=$1 program=$2
  shift 2
  setsid "$build/bin/$program" "$@" --url-file "$work/$name.url" >"$work/$name.out" 2>&1 &
  pids+=($!)
}
server_url() {  # name, process id: waits until the server has told its address
  for _ in $(seq 100); do
    [ -s "$work/$1.url" ] && { cat "$work/$1.url"; return; }
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  echo "The demo's $1 did not start; see $work/$1.out." >&2
  return 1
}
start_server platform demo_platform --task "$work/task.json" --request-log "$work/platform-requests.jsonl"
platform=$(server_url platform "${pids[-1]}")
start_server model demo_model_api --workdir "$work/wd" --request-log "$work/model-requests.jsonl"
model=$(server_url model "${pids[-1]}")
echo "Platform: $platform   model endpoint: $model"

# --- the run ----------------------------------------------------------------
# Nothing of the operator's: own home, git configuration and SSH folder, no
# git token, no proxy; the stand-ins first on PATH, then the agent program.
echo "Running the worker (at most $time_limit s)..."
status=0
env -u GIT_CONFIG_GLOBAL -u XDG_CONFIG_HOME -u PELVERIN_GIT_TOKEN -u PELVERIN_WORKDIR -u QUORVELTA_AUTH_TOKEN \
  -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY -u all_proxy \
  NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost \
  HOME="$work/home" QUORVELTA_SSH_DIR="$work/ssh" GIT_CONFIG_NOSYSTEM=1 \
  PATH="$build/fake_quorvelta_bin:$build/fake_gh_bin:$agent_bin:$PATH" \
  FAKE_GH_SCENARIO="$example/gh-logged-out.json" \
  QUORVELTA_BASE_API_ENDPOINT="$platform" QUORVELTA_BASE_API_ENDPOINT_2="$platform" \
  QUORVELTA_KETTRO_BASE_URL="$platform" QUORVELTA_BASE_APP_ENDPOINT="$platform" \
  ANTHROPIC_BASE_URL="$model" ANTHROPIC_API_KEY=sk-ant-demo-offline CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 \
  npm_config_offline=true PORT="$port" \
  timeout --kill-after=30 "$time_limit" \
  "$build/bin/rirorer" task-run-self-hosted --suite-id demo-suite --auth-token demo-offline-token \
    --workdir "$work/wd" --log-path "$work/logs" --config-file "$example/workflow_config.json" \
    --task-acquisition fetch_once --mock-agent --real-prompt IMPLEMENT_PROMPT \
    >"$work/console.txt" 2>&1 &
worker=$!
wait "$worker" || status=$?
worker=""
stop_all

# --- what happened -----------------------------------------------------------
echo
python3 - "$work/platform-requests.jsonl" "$work/model-requests.jsonl" <<'EOF'
import json, sys
def read(path):
    try:
        return [json.loads(line) for line in open(path)]
    except FileNotFoundError:
        return []
lines = read(sys.argv[1])
claims = [l for l in lines if l["method"] == "POST" and l["target"].endswith("/tasks/next")]
print(f"Claims: {len(claims)}")
print("Phases:")
names, ends = [], {}
for line in lines:
    target, body = line["target"], line.get("body") or {}
    if line["method"] == "POST" and target.endswith("/phases"):
        names.append(body.get("name", "?"))
    elif line["method"] == "PATCH" and "/phases/" in target:
        ends[int(target.rsplit("-", 1)[1]) - 1] = body.get("status", "?")
for index, name in enumerate(names):
    print(f"  {index + 1:2}. {name}: {ends.get(index, 'not ended')}")
print("Outcome:")
outcomes = [l for l in lines if (l["method"] == "PATCH" and "/phases" not in l["target"]
                                 and (l.get("body") or {}).get("status") != "IN_PROGRESS")
            or l["target"].endswith("/refuse")]
for line in outcomes or [{"method": "none", "target": "", "body": ""}]:
    print(f"  {line['method']} {line['target']} {json.dumps(line.get('body'))}")
edits = [result["content"] for line in read(sys.argv[2]) for result in line["tool_results"]
         if result["tool_use_id"] == "toolu_script_edit"]
print("The agent's edit, as the model endpoint got it back:")
print("  " + (edits[0] if edits else "none (the implementation step did not run)"))
EOF
echo
echo "Branches of the origin ($origin):"
git --git-dir="$origin" for-each-ref --format='  %(refname:short) %(objectname:short) %(subject)' refs/heads
for branch in $(git --git-dir="$origin" for-each-ref --format='%(refname:short)' 'refs/heads/fix-issue-*'); do
  echo
  echo "Pushed branch $branch:"
  git --git-dir="$origin" log --format='  commit %H%n  %s' -1 "$branch"
  git --git-dir="$origin" diff "main...$branch" | sed 's/^/  /'
done
echo
if port_taken "$port"; then
  echo "Still listening on port $port:"
  (command -v ss >/dev/null && ss -ltnp "sport = :$port" | sed 's/^/  /') || echo "  (something)"
else
  echo "Nothing listens on port $port any more."
fi
log=$(ls -t "$work"/logs/quorvelta_rirorer.log_*.log 2>/dev/null | head -n 1 || true)
if [ "$status" -ne 0 ]; then
  echo "The worker ended with status $status; the end of its output ($work/console.txt):" >&2
  tail -n 20 "$work/console.txt" >&2
fi
echo "Log file: ${log:-none (see $work/console.txt)}"
echo "Requests to the platform: $work/platform-requests.jsonl; to the model: $work/model-requests.jsonl"
exit "$status"
