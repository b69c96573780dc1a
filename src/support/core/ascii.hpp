#pragma once
// Letter case of ASCII text, whatever the locale: for names and keywords
// (URL schemes, field names) that compare without regard to case.
#include <string>
#include <string_view>

namespace rirorer::core {

// `text` with A-Z turned into a-z; every other byte stays as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace rirorer::core
