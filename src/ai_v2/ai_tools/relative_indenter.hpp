#pragma once
// Relative indentation: every line's indentation written as the change
// against the line before, so that a block reads the same whatever it is
// indented by as a whole. Each line becomes two lines: the change (the
// added white space, or one outdent marker per character removed) and the
// line's content.
//
//   make_relative    marker in the text            -> InvalidValueError
//   make_absolute    odd number of lines            -> IndexError
//                    a marker left in the result    -> InvalidValueError
//   constructor      no free marker                 -> InvalidValueError
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "ai_v2/ai_tools/texts.hpp"

namespace rirorer::ai_v2::ai_tools {

class RelativeIndenter {
 public:
  // The marker is "←" unless one of the texts holds it, else the highest
  // code point none of them holds.
  explicit RelativeIndenter(std::span<const std::u32string> texts);

  // The first code point from U+10FFFF down to U+10001 not in `chars`.
  static char32_t select_unique_marker(const std::unordered_set<char32_t>& chars);

  std::u32string make_relative(std::u32string_view text) const;
  std::u32string make_absolute(std::u32string_view text) const;

  char32_t marker;
};

// One indenter for all three texts together, and the texts in relative form.
std::pair<RelativeIndenter, Texts> relative_indent(const Texts& texts);

}  // namespace rirorer::ai_v2::ai_tools
