#!/usr/bin/env bash
# Runs the testing command offline on the example in examples/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$root/build/bin/rirorer-full" ]; then
  echo "The command line is not built yet: build/bin/rirorer-full does not exist." >&2
  exit 1
fi
