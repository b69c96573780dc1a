#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" sanitize
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$root/build-sanitize"
# The engine tests (label engine) need a container engine and the base image.
# The longest entry takes about six minutes on two cores: a test that hangs
# fails at the bound with its output rather than holding the run for good.
"$root/scripts/engine.sh" ctest --output-on-failure --timeout 1200 -j "$(nproc)"
