#pragma once
// The files reviewer's reading of import statements, for its tests.
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::workflow::node_action::detail {

// The import sources of a file's text, left to right: the quoted source
// right after the letters "import" (also inside a longer word), or after the
// last "from" of that line and the blanks (line breaks too) that follow it.
std::vector<std::string> import_sources(std::string_view text);

}  // namespace rirorer::workflow::node_action::detail
