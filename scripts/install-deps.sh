#!/usr/bin/env bash
# Installs the Debian packages the worker builds and runs with (Debian 12).
# With --fuzz it also installs what scripts/fuzz.sh needs.
set -euo pipefail
fuzz=false
[ "${1:-}" = "--fuzz" ] && fuzz=true
packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  nlohmann-json3-dev libtsl-ordered-map-dev libyaml-cpp-dev libcurl4-openssl-dev libcpp-httplib-dev libcli11-dev
  libfmt-dev libgit2-dev libtree-sitter-dev libpcre2-dev libssl-dev libarchive-dev
  libpugixml-dev libicu-dev uuid-dev libgtest-dev libgmock-dev libtomlplusplus-dev libsodium-dev
)
# gh opens pull requests and comments in host mode when no git token is given.
packages+=(gh)
# acl gives a dev container's user access to the checkout (setfacl); without
# it the worker falls back to chown -R, which hands the checkout away.
packages+=(acl)
# The container engine the dev-container road's tests run on (scripts/engine.sh
# starts it): Debian's engine, mmdebstrap for the local base image and compose
# v1, which the tests give the engine's client as its `compose` command.
packages+=(docker.io mmdebstrap docker-compose)
# python3 runs the demo's sample application (scripts/demo.sh) and its helpers.
command -v python3 >/dev/null || packages+=(python3)
# The editing engines' reference, for their test (edit_engines_match_reference)
# and benchmark only: the worker never imports it.
packages+=(python3-diff-match-patch)
# clang with libFuzzer, for scripts/fuzz.sh only (clang-14 cannot compile
# std::source_location with g++ 12's library).
$fuzz && packages+=(clang-16 libclang-rt-16-dev)
# node and npm for the coding agent's program: Debian's when the machine has
# none (a node build that ships its own npm conflicts with Debian's npm).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The coding agent's program, pinned, in the project's own tools folder
# (tools/claude-code/node_modules/.bin/claude); skipped when that version is there.
claude_code_version=2.1.349
tools_dir="$(cd "$(dirname "$0")/.." && pwd)/tools/claude-code"
installed=$(node -p "require('$tools_dir/node_modules/@anthropic-ai/claude-code/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$claude_code_version" ]; then
  mkdir -p "$tools_dir"
  npm install --prefix "$tools_dir" --no-audit --no-fund --save-exact "@anthropic-ai/claude-code@$claude_code_version"
fi

# npm packages whose one pin lives in the worker's source ("<package>@<version>"
# in quotes there), installed beside the agent's program so that no run
# downloads them; skipped when that version is there.
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
install_pinned() {  # $1: package, $2: the source file that pins it, $3: the folder (the agent's by default)
  local pin version installed dir=${3:-$tools_dir}
  pin=$(sed -n "s|.*\"\($1@[0-9.]*\)\".*|\1|p" "$root_dir/$2")
  version=${pin##*@}
  installed=$(node -p "require('$dir/node_modules/$1/package.json').version" 2>/dev/null || true)
  if [ "$installed" != "$version" ]; then
    mkdir -p "$dir"
    npm install --prefix "$dir" --no-audit --no-fund --save-exact "$pin"
  fi
}
# The sequential-thinking tool server the agent starts
# (tools/claude-code/node_modules/.bin/mcp-server-sequential-thinking).
install_pinned @modelcontextprotocol/server-sequential-thinking src/services/claudecode/agent_tools_provider.hpp
# The dev-container tool (tools/claude-code/node_modules/.bin/devcontainer).
install_pinned @devcontainers/cli src/services/devcontainer/helpers/devcontainer_cli.hpp
# The structural search of plan lint (tools/claude-code/node_modules/.bin/ast-grep;
# the package's `sg` beside it is why that folder goes last on PATH).
install_pinned @ast-grep/cli src/services/claudecode/ast_grep_env.hpp

# The JavaScript grammar of tree-sitter (Debian packages none), pinned in
# cmake/JavascriptGrammar.cmake and unpacked into tools/tree-sitter-javascript/.
# Only its C sources (src/), package.json and LICENSE are kept: no install
# script is run and nothing of its Node binding is unpacked. Skipped when that
# version is there.
grammar_pin=$(sed -n 's|.*"\(tree-sitter-javascript@[0-9.]*\)".*|\1|p' "$root_dir/cmake/JavascriptGrammar.cmake")
grammar_dir="$root_dir/tools/tree-sitter-javascript"
installed=$(node -p "require('$grammar_dir/package.json').version" 2>/dev/null || true)
if [ "$installed" != "${grammar_pin##*@}" ]; then
  pack_dir=$(mktemp -d)
  (cd "$pack_dir" && npm pack --silent "$grammar_pin" >/dev/null)
  rm -rf "$grammar_dir"
  mkdir -p "$grammar_dir"
  tar -xzf "$pack_dir"/tree-sitter-javascript-*.tgz -C "$grammar_dir" --strip-components=1 \
    package/src package/package.json package/LICENSE
  rm -rf "$pack_dir"
fi
# The rank file of the token encoding, pinned in cmake/TokenizerRanks.cmake
# (tools/js-tiktoken); its tests compare our encoding with the package's own.
install_pinned js-tiktoken cmake/TokenizerRanks.cmake "$root_dir/tools/js-tiktoken"
# The tool-server SDK's client, for the tests of the file tool servers only
# (tools/test-clients).
install_pinned @modelcontextprotocol/sdk tests/programs/file_tools_sdk_client.mjs "$root_dir/tools/test-clients"
