#pragma once
// Decoding of HTML character references in text, as an HTML parser decodes
// them in text content.
//
//   "&amp;" "&lt" "&notin;"      named: the longest name of the standard table that
//                                begins there ("&notit;" gives "¬it;", "&nosuch;" stays)
//   "&#65;" "&#x41" "&#X41;"     numeric, the ";" optional
//   "&#0;", a surrogate, past    U+FFFD
//   U+10FFFF
//   "&#128;" .. "&#159;"         the Windows-1252 character of that byte where it has one
//   "&", "&#", "&#x;"            left as they are
#include <string>
#include <string_view>

namespace rirorer::text {

std::string decode_html_references(std::string_view text);

}  // namespace rirorer::text
