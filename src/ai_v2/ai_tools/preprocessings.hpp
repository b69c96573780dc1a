#pragma once
// The two simple preprocessings of the search-and-replace engine (relative
// indentation is relative_indenter.hpp's).
#include <string>
#include <string_view>

#include "ai_v2/ai_tools/texts.hpp"

namespace rirorer::ai_v2::ai_tools {

// The lines in reverse order. A last line without a line boundary comes
// first and runs into the line after it, so only a text ending with a
// boundary comes back by reversing twice.
std::u32string reverse_lines(std::u32string_view text);

// Each text with the line feeds at both its ends removed and one line feed
// put back at its end. Nothing undoes it.
Texts strip_blank_lines(const Texts& texts);

}  // namespace rirorer::ai_v2::ai_tools
