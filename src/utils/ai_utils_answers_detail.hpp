#pragma once
// A step of ai_utils_answers.hpp that its tests reach directly.
#include <string>
#include <string_view>

namespace rirorer::utils::detail {

// The unified diff of the two texts' lines (core::splitlines; three lines
// of context, bare "--- " and "+++ " headers), its lines joined by LF with
// none after the last. A line that begins with "+" is wrapped in bright
// green, else one that begins with "-" in the orange of entry 202 of the
// 256-colour palette, each followed by the reset; hunk headers and context
// lines stay plain. Texts with the same lines give "".
std::string colored_diff(std::string_view s1, std::string_view s2);

}  // namespace rirorer::utils::detail
