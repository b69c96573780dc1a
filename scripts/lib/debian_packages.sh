# The Debian packages the worker builds and runs with (Debian 12), and their
# install. Sourced by scripts/install-deps.sh (bash).
#
#   package_installed NAME          whether dpkg has NAME installed
#   installed_engine                prints what shows the container engine
#                                   this machine has: Docker's docker-ce or
#                                   containerd.io, or Debian's docker.io, else
#                                   the first dockerd on PATH or in
#                                   engine_dirs; fails when none
#   debian_packages [--fuzz]        prints the packages the machine needs, one a line
#   install_debian_packages [--fuzz]  installs those dpkg does not have
#                                   (apt-get, through sudo when not root);
#                                   runs nothing when none is missing

# Where an engine installed by hand puts dockerd (the sbin folders are on no
# ordinary user's PATH).
engine_dirs=(/usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin)

package_installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *"install ok installed"* ]]
}

installed_engine() {
  local name dir
  for name in docker-ce containerd.io docker.io; do
    if package_installed "$name"; then echo "$name"; return 0; fi
  done
  if name=$(command -v dockerd); then echo "$name"; return 0; fi
  for dir in "${engine_dirs[@]}"; do
    if [ -x "$dir/dockerd" ]; then echo "$dir/dockerd"; return 0; fi
  done
  return 1
}

debian_packages() {
  local engine
  printf '%s\n' build-essential cmake ninja-build ccache pkg-config git lld \
    nlohmann-json3-dev libtsl-ordered-map-dev libyaml-cpp-dev libcurl4-openssl-dev libcpp-httplib-dev libcli11-dev \
    libfmt-dev libgit2-dev libtree-sitter-dev libpcre2-dev libssl-dev libarchive-dev \
    libpugixml-dev libicu-dev uuid-dev libgtest-dev libgmock-dev libtomlplusplus-dev libsodium-dev
  # gh opens pull requests and comments in host mode when no git token is given.
  echo gh
  # acl gives a dev container's user access to the checkout (setfacl); without
  # it the worker falls back to chown -R, which hands the checkout away when
  # the worker runs as root and fails under any other user.
  echo acl
  # The container engine the dev-container road's tests run on (scripts/engine.sh
  # starts it): Debian's docker.io only where the machine has none, since it
  # conflicts with Docker's own engine (docker-ce, containerd.io) and apt -y
  # would remove that one (Debian's own, once installed, stays on the list,
  # which asks nothing of apt-get); mmdebstrap for the local base image and
  # compose v1, which the tests give the engine's client as its `compose`
  # command. Whatever engine is there, Debian's own too, one line says that no
  # engine package is installed.
  if engine=$(installed_engine); then
    echo "install-deps.sh: a container engine is already installed ($engine): this script installs no engine package" >&2
    [ "$engine" != docker.io ] || echo docker.io
  else
    echo docker.io
  fi
  printf '%s\n' mmdebstrap docker-compose
  # python3 runs the demo's sample application (scripts/demo.sh) and its helpers.
  command -v python3 >/dev/null || echo python3
  # The editing engines' reference, for their test (edit_engines_match_reference)
  # and benchmark only: the worker never imports it.
  echo python3-diff-match-patch
  # clang with libFuzzer, for scripts/fuzz.sh only (clang-14 cannot compile
  # std::source_location with g++ 12's library).
  [ "${1:-}" != "--fuzz" ] || printf '%s\n' clang-16 libclang-rt-16-dev
  # node and npm for the coding agent's program: Debian's when the machine has
  # none (a node build that ships its own npm conflicts with Debian's npm).
  command -v node >/dev/null || echo nodejs
  command -v npm >/dev/null || echo npm
}

install_debian_packages() {
  local packages missing=() p
  packages=$(debian_packages "$@") || return
  for p in $packages; do
    package_installed "$p" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq &&
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
