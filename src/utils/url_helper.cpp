/*
 * Searches an address for the GitHub form first and the Bitbucket form second, and converts the
 * digits of the first match.
 */
#include "utils/url_helper.hpp"

#include <charconv>

#include "support/regex/regex.hpp"

namespace rirorer::utils {

namespace {

// Never destroyed: callers may run on threads that outlive static destruction.
const regex::Regex& github_pull() {
  static const auto* re = new regex::Regex("/pull/([0-9]+)");
  return *re;
}

const regex::Regex& bitbucket_pull() {
  static const auto* re = new regex::Regex("/pull-requests/([0-9]+)");
  return *re;
}

}  // namespace

std::optional<std::int64_t> extract_pr_number(std::string_view pr_url) {
  for (const regex::Regex* pattern : {&github_pull(), &bitbucket_pull()}) {
    auto m = pattern->search(pr_url);
    if (!m) continue;
    std::string_view digits = m->group(1);
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits beyond the 64-bit range, such as 9223372036854775808, end the search here: the second
    // pattern is not tried after a match of the first.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

}  // namespace rirorer::utils
