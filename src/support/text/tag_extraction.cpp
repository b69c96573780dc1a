/*
 * Finds the first complete element by plain substring search, then trims its inner text before
 * decoding the references, so that whitespace written as a reference survives the trim.
 */
#include "support/text/tag_extraction.hpp"

#include "support/core/pytext.hpp"
#include "support/text/html_references.hpp"

namespace rirorer::text {

namespace detail {

std::optional<TagMatch> find_element(std::string_view text, std::string_view tag_name, std::size_t from) {
  const std::string open = "<" + std::string(tag_name) + ">";
  const std::string close = "</" + std::string(tag_name) + ">";
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t inner_start = start + open.size();
  // The search begins behind the opening tag, so an earlier closing tag is passed over:
  // "</a><a>x</a>" gives "x".
  const std::size_t stop = text.find(close, inner_start);
  if (stop == std::string_view::npos) return std::nullopt;
  return TagMatch{text.substr(inner_start, stop - inner_start), stop + close.size()};
}

}  // namespace detail

std::optional<std::string> extract_tag_content(std::string_view text, std::string_view tag_name) {
  const auto match = detail::find_element(text, tag_name);
  if (!match) return std::nullopt;
  const std::string trimmed = core::py_strip(match->inner);
  if (trimmed.empty()) return std::string();
  return decode_html_references(trimmed);
}

}  // namespace rirorer::text
