#!/bin/sh
# The compose command the engine tests give the docker client, from outside
# and without an engine: the client finds the plug-in, and `config --format
# json` answers JSON while v1's own `config` answers YAML.
#   docker_compose_v1_plugin_test.sh DOCKER_CONFIG_DIR
set -eu
export DOCKER_CONFIG=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/docker-compose.yml" <<'YAML'
services:
  app:
    image: rirorer-test/debian:bookworm
    network_mode: host
    working_dir: /src
    depends_on:
      db:
        condition: service_healthy
  db:
    image: rirorer-test/debian:bookworm
    network_mode: host
YAML
docker compose version --short | grep -q '^1\.' || { echo "docker compose is not compose v1 through the plug-in"; exit 1; }
(cd "$work" && docker compose -f docker-compose.yml config --format json) >"$work/config.json"
python3 - "$work/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
app = config["services"]["app"]
assert app["working_dir"] == "/src", app
assert app["network_mode"] == "host", app
assert app["depends_on"] == {"db": {"condition": "service_healthy"}}, app
PY
(cd "$work" && docker compose -f docker-compose.yml config) | grep -q '^services:$' || { echo "config without --format is not v1's YAML"; exit 1; }
echo ok
