#pragma once
// The text of one XML-like element in free text, as the coding agent writes
// its answers: "<name>...</name>", case-sensitive, no attributes.
//
//   text                                   extract_tag_content(text, "name")
//   "a <name> x &amp; y </name> b"          "x & y" (trimmed, then references decoded)
//   "<name>  \n </name>"                     ""
//   no "<name>", or no "</name>" after it    no value
//   "<name>1<name>2</name></name>"           "1<name>2" (the first closing tag ends it)
#include <optional>
#include <string>
#include <string_view>

namespace rirorer::text {

std::optional<std::string> extract_tag_content(std::string_view text, std::string_view tag_name);

namespace detail {
// The raw inner text of the first "<tag>...</tag>" from `from` on, and the
// position after its closing tag; no value without a complete pair.
struct TagMatch {
  std::string_view inner;
  std::size_t end = 0;
};
std::optional<TagMatch> find_element(std::string_view text, std::string_view tag_name, std::size_t from = 0);
}  // namespace detail

}  // namespace rirorer::text
