#pragma once
// Private to the pre-build validation context files (tests may include it).
#include <filesystem>
#include <string>
#include <string_view>

namespace rirorer::workflow::prompts::detail {

// HTML escaping with quotes: & first, then < > " '.
std::string _markup_escape(std::string_view text);
// Drops U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+007F-U+009F,
// surrogates (a byte that is not UTF-8 counts as one) and U+FFFE, U+FFFF;
// then escapes the rest. Tab, line feed and carriage return stay.
std::string _xml_safe(std::string_view text);
// "" for a missing file; else its text with ill-formed UTF-8 as U+FFFD.
std::string _read_text_if_exists(const std::filesystem::path& path);
// The lines from the first "## <repo_name>" heading (trimmed line equal to
// it) up to the next line beginning "## ", joined with "\n"; the whole text
// when no heading matches; "" for "".
std::string _repo_toolchain_section(std::string_view toolchain_text, std::string_view repo_name);

}  // namespace rirorer::workflow::prompts::detail
