#pragma once
// Reading an HTTP Link header field (RFC 8288), by which a paged API names
// its next page:
//
//   <https://api.github.com/x?page=2>; rel="next", <https://api.github.com/x?page=9>; rel="last"
//
// The value is a comma-separated list of links, each a target in <...>
// followed by parameters `; name=value`, the value a token or a quoted
// string (with backslash escapes). Commas and semicolons inside <...> or
// inside a quoted string belong to it; whitespace may stand around ",", ";"
// and "="; empty list elements are skipped. "rel" holds one relation type,
// or several separated by spaces inside quotes; relation types and parameter
// names compare without regard to case, and a second "rel" of one link is
// ignored. One pass over the value, so time is linear in its length.
//
//   the value                                  parse_link_header
//   a list of links (or empty)                 the links in order
//   anything else (a link not in <...>, an     core::InvalidValueError naming what
//   unclosed quote, a stray character ...)     was expected and the byte offset
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::services::git {

struct HeaderLink {
  std::string target;                  // as written between < and >
  std::vector<std::string> relations;  // the "rel" types, in lower case
};

std::vector<HeaderLink> parse_link_header(std::string_view value);

}  // namespace rirorer::services::git
