/*
 * Masks secrets in a copy of a JSON document by walking it recursively, choosing members by key
 * name, and leaves the caller's document unchanged.
 */
#include "data/redaction.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "data/record_text.hpp"

namespace rirorer::data {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

void mask_if_text(core::Json& value) {
  if (value.is_string()) value = std::string(MASK);
}

void redact_in_place(core::Json& value) {
  if (value.is_array()) {
    for (auto& item : value) redact_in_place(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [key, member] : value.items()) {
    if (is_secret_key(key)) {
      mask_if_text(member);
      continue;
    }
    // Stored values are the test suite's variables, passwords among them.
    if (key == "storedValues" && member.is_array()) {
      for (auto& entry : member)
        if (entry.is_object() && entry.contains("value")) mask_if_text(entry["value"]);
    }
    // Stored-value entries are walked too, since their other members may have secret keys.
    redact_in_place(member);
  }
}

}  // namespace

bool is_secret_key(std::string_view key) {
  static constexpr std::array<std::string_view, 9> kMarkers = {
      "token", "password", "passwd", "secret", "credential", "apikey", "api_key", "authorization", "private_key"};
  const std::string name = lower(key);
  // Markers match anywhere in the name: "accessToken" is lowered to "accesstoken" and contains
  // "token". "inputTokens" matches too, but its number survives because mask_if_text replaces only
  // strings.
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [&](std::string_view marker) { return name.find(marker) != std::string::npos; });
}

core::Json redact_secrets(const core::Json& value) {
  core::Json copy = value;
  redact_in_place(copy);
  return copy;
}

}  // namespace rirorer::data
