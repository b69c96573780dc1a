#pragma once
// str.splitlines() without copies: the lines as views into the text, which
// must outlive them. Same line breaks as core::splitlines (pytext.hpp).
#include <string_view>
#include <vector>

namespace rirorer::core {

std::vector<std::string_view> splitlines_views(std::string_view text, bool keepends = false);

}  // namespace rirorer::core
