# Sourced by the tests that check what the install step lays out.
#   install_component BUILD_DIR COMPONENT
#     installs the component into a fresh prefix, "$work/prefix"; $work is a
#     temporary folder removed on exit.
#   require_utf8_text FILE
#     ends the test unless FILE is there, non-empty and UTF-8.

install_component() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$1" --prefix "$work/prefix" --component "$2" >/dev/null
}

require_utf8_text() {
  if [ ! -s "$1" ]; then
    echo "missing or empty: $1"
    exit 1
  fi
  if ! iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; then
    echo "not UTF-8: $1"
    exit 1
  fi
}
