#!/usr/bin/env python3
"""The `compose` command of the docker client for the engine tests, over
compose v1 (Debian's `docker-compose`), installed as a client plug-in
(<DOCKER_CONFIG>/cli-plugins/docker-compose).

The client runs a plug-in as `docker-compose docker-cli-plugin-metadata` to
learn of it and as `docker-compose compose ARGS...` for `docker compose
ARGS...`. Every call goes to v1 unchanged but one: v1's `config` has no
`--format` and prints YAML, so `config --format json` runs v1's `config`
and prints its document as JSON.
"""
import json
import os
import shutil
import subprocess
import sys

# v1's options before the command that take a value.
VALUED_GLOBALS = {"-f", "--file", "-p", "--project-name", "--profile", "-c", "--context", "--env-file",
                  "--project-directory", "-H", "--host", "--log-level", "--ansi", "--tlscacert", "--tlscert",
                  "--tlskey"}


def compose_v1():
    here = os.path.realpath(__file__)
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        found = shutil.which("docker-compose", path=folder or ".")
        if found and os.path.realpath(found) != here:
            return found
    sys.exit("docker-compose (compose v1) is not installed")


def command_index(args):
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in VALUED_GLOBALS:
            i += 2
        elif arg.startswith("-"):
            i += 1
        else:
            return i
    return None


def json_format_removed(rest):
    """`rest` without `--format json` / `--format=json`, and whether it had it."""
    kept, wanted = [], False
    i = 0
    while i < len(rest):
        if rest[i] == "--format" and i + 1 < len(rest) and rest[i + 1] == "json":
            wanted, i = True, i + 2
        elif rest[i] == "--format=json":
            wanted, i = True, i + 1
        else:
            kept.append(rest[i])
            i += 1
    return kept, wanted


def main(argv):
    if argv[:1] == ["docker-cli-plugin-metadata"]:
        version = subprocess.run([compose_v1(), "version", "--short"], capture_output=True, text=True).stdout.strip()
        print(json.dumps({"SchemaVersion": "0.1.0", "Vendor": "rirorer tests", "Version": version,
                          "ShortDescription": "compose v1 as the client's compose command"}))
        return 0
    args = argv[1:] if argv[:1] == ["compose"] else argv
    at = command_index(args)
    if at is not None and args[at] == "config":
        rest, as_json = json_format_removed(args[at + 1:])
        if as_json:
            import yaml  # python3-yaml comes with Debian's docker-compose
            run = subprocess.run([compose_v1(), *args[:at], "config", *rest], stdout=subprocess.PIPE)
            if run.returncode != 0:
                return run.returncode
            print(json.dumps(yaml.safe_load(run.stdout)))
            return 0
    os.execv(compose_v1(), ["docker-compose", *args])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
