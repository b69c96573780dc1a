#pragma once
// A step of ai_utils_answers.hpp that its tests reach directly.
#include <string>
#include <string_view>

namespace rirorer::utils::detail {

// The unified diff of the two texts' lines (core::splitlines; three lines
// of context, bare "--- " and "+++ " headers), its lines joined by LF with
// none after the last. A line that begins with "+" is wrapped in bright
// green (ESC "[92m" ... ESC "[0m"), else one that begins with "-" in the
// orange of palette entry 202 (ESC "[38;5;202m" ... ESC "[0m"); hunk headers
// and context lines stay plain. Texts with the same lines give "".
std::string colored_diff(std::string_view s1, std::string_view s2);

}  // namespace rirorer::utils::detail
