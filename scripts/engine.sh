#!/usr/bin/env bash
# Runs a command (the test suite) with a container engine and the tests' base
# image. Usage: scripts/engine.sh COMMAND [ARGS...]
#
# An engine that already answers (DOCKER_HOST, else the default socket) is
# used as it is. Otherwise this script starts dockerd as root in a folder of
# its own, without a bridge network or iptables rules (containers run with no
# network or the host's), exports DOCKER_HOST for the command and stops that
# daemon when the command ends, however it ends.
#
# The base image rirorer-test/debian:bookworm (minbase with the packages
# below) is made with mmdebstrap once per package list: the tarball is cached
# in ~/.cache/rirorer/ under the list's key, and the image carries the key as
# the label rirorer.base-key, so a changed list makes a new image.
#
# When no engine can be had, the command still runs, with
# RIRORER_ENGINE_PROBLEM saying why (the daemon's last log lines included):
# the engine tests skip on it, and fail on it under CI=true. Otherwise,
# after the command, whatever still carries the run's label
# rirorer.test-run=$RIRORER_TEST_RUN is listed, removed, and fails the run.
set -uo pipefail

base_image=rirorer-test/debian:bookworm
base_suite=bookworm
base_variant=minbase
base_packages=python3,git,ca-certificates
cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/rirorer
# Seconds a starting daemon may take to answer.
start_limit=60

say() { echo "engine.sh: $*" >&2; }

engine_answers() { timeout 10 docker info >/dev/null 2>&1; }

state_dir=""
daemon_pid=""
stop_daemon() {
  [ -n "$daemon_pid" ] || return 0
  kill -TERM "$daemon_pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL "$daemon_pid" 2>/dev/null
  wait "$daemon_pid" 2>/dev/null
  daemon_pid=""
  # A daemon that was killed can leave its mounts below the data root.
  grep -o " $state_dir/[^ ]*" /proc/mounts 2>/dev/null | sort -r | xargs -r -n1 umount -l 2>/dev/null
  rm -rf "$state_dir"
}

start_daemon() {
  if [ "$(id -u)" -ne 0 ]; then
    problem="no container engine answers and dockerd needs root to start"
    return 1
  fi
  if ! command -v dockerd >/dev/null; then
    problem="no container engine answers and dockerd is not installed (scripts/install-deps.sh)"
    return 1
  fi
  state_dir=$(mktemp -d /tmp/rirorer-engine.XXXXXX)
  export DOCKER_HOST="unix://$state_dir/docker.sock"
  dockerd --bridge=none --iptables=false --ip-masq=false \
    --host "$DOCKER_HOST" --data-root "$state_dir/data" --exec-root "$state_dir/exec" \
    --pidfile "$state_dir/dockerd.pid" >"$state_dir/dockerd.log" 2>&1 &
  daemon_pid=$!
  for _ in $(seq 1 $((start_limit * 5))); do
    engine_answers && return 0
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.2
  done
  problem="dockerd did not answer within ${start_limit}s; its last log lines:
$(tail -n 20 "$state_dir/dockerd.log" 2>/dev/null)"
  return 1
}

# The key of the base image: what it is made of.
base_key() {
  printf '%s\n' "$base_suite" "$base_variant" "$base_packages" | sha256sum | cut -c1-16
}

ensure_base_image() {
  local key tarball log have
  key=$(base_key)
  have=$(docker image inspect --format '{{index .Config.Labels "rirorer.base-key"}}' "$base_image" 2>/dev/null)
  [ "$have" = "$key" ] && return 0
  mkdir -p "$cache_dir" || { problem="base image: cannot create the cache folder $cache_dir"; return 1; }
  tarball="$cache_dir/base-$base_suite-$key.tar"
  log="$cache_dir/base-$base_suite-$key.log"
  (
    # One build per key at a time; a second caller waits and finds the tarball.
    flock 9
    [ -f "$tarball" ] && [ -s "$tarball" ] && exit 0
    say "building the base image $base_image ($base_variant $base_suite with $base_packages; log: $log)"
    if ! mmdebstrap --format=tar --variant="$base_variant" --include="$base_packages" "$base_suite" "$tarball.part" >"$log" 2>&1; then
      rm -rf "$tarball.part"
      exit 1
    fi
    mv "$tarball.part" "$tarball"
  ) 9>"$cache_dir/base.lock"
  if [ $? -ne 0 ]; then
    problem="base image: step mmdebstrap failed; its last log lines ($log):
$(tail -n 20 "$log" 2>/dev/null)"
    return 1
  fi
  if ! docker import --change "LABEL rirorer.base-key=$key" --change 'CMD ["bash"]' "$tarball" "$base_image" \
    >"$log.import" 2>&1; then
    problem="base image: step docker import failed: $(tail -n 5 "$log.import")"
    return 1
  fi
}

[ $# -gt 0 ] || { say "usage: scripts/engine.sh COMMAND [ARGS...]"; exit 2; }

problem=""
trap stop_daemon EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
if engine_answers || start_daemon; then
  ensure_base_image
fi
if [ -n "$problem" ]; then
  say "$problem"
  export RIRORER_ENGINE_PROBLEM="$problem"
fi
# What the tests make carries this run's label (rirorer.test-run); the last
# check below lists what they left.
export RIRORER_TEST_RUN=${RIRORER_TEST_RUN:-run-$(date +%s)-$$}
"$@"
status=$?
if [ -z "$problem" ]; then
  filter="label=rirorer.test-run=$RIRORER_TEST_RUN"
  containers=$(docker ps -aq --filter "$filter" 2>/dev/null)
  volumes=$(docker volume ls -q --filter "$filter" 2>/dev/null)
  images=$(docker image ls -q --filter "$filter" 2>/dev/null | sort -u)
  if [ -n "$containers$volumes$images" ]; then
    say "the tests left behind (now removed): containers [$(echo $containers)] volumes [$(echo $volumes)] images [$(echo $images)]"
    [ -z "$containers" ] || docker rm -f -v $containers >/dev/null 2>&1
    [ -z "$volumes" ] || docker volume rm -f $volumes >/dev/null 2>&1
    [ -z "$images" ] || docker image rm -f $images >/dev/null 2>&1
    status=1
  fi
fi
exit $status
