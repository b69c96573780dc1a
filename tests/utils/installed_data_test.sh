#!/bin/sh
# The data the file-context helpers read, as the install step lays it out:
# the three diff-format files (non-empty UTF-8 without braces, `improve`
# holding the placeholder) and the token encoding's rank file.
#   installed_data_test.sh BUILD_DIR
set -eu
. "$(dirname "$0")/../testing/installed_files.sh"
build=$1
install_component "$build" Unspecified
data="$work/prefix/share/rirorer"
for name in roadmap improve file_format_diff; do
  file="$data/gpte_preprompts_v2/$name"
  require_utf8_text "$file"
  if grep -q '[{}]' "$file"; then
    echo "holds a brace: $file"
    exit 1
  fi
done
if ! grep -q FILE_FORMAT "$data/gpte_preprompts_v2/improve"; then
  echo "improve holds no FILE_FORMAT"
  exit 1
fi
ranks="$data/tokenizer/cl100k_base.js"
if [ ! -s "$ranks" ] || ! grep -q '"bpe_ranks"' "$ranks"; then
  echo "missing or not a rank file: $ranks"
  exit 1
fi
echo "installed data agrees"
