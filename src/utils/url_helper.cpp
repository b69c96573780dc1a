#include "utils/url_helper.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <new>
#include <string>

#include <fmt/format.h>

#include "support/core/errors.hpp"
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

const regex::Regex& leading_scheme() {
  static const auto* re = new regex::Regex(R"(^([A-Za-z][A-Za-z0-9+.\-]*):)");
  return *re;
}

struct ParsedUrl {
  CURLU* handle = curl_url();
  ParsedUrl() {
    if (!handle) throw std::bad_alloc();
  }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;
  ~ParsedUrl() { curl_url_cleanup(handle); }

  std::optional<std::string> part(CURLUPart which) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  }
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<std::int64_t> extract_pr_number(std::string_view pr_url) {
  for (const regex::Regex* pattern : {&github_pull(), &bitbucket_pull()}) {
    auto m = pattern->search(pr_url);
    if (!m) continue;
    std::string_view digits = m->group(1);
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

int get_port_from_url(std::string_view url) {
  const std::string text(url);
  ParsedUrl parsed;
  std::string scheme;
  std::optional<int> port;
  CURLUcode rc = curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_BAD_PORT_NUMBER)
    throw core::InvalidValueError(fmt::format("Invalid port in URL '{}': {}", text, curl_url_strerror(rc)));
  if (rc == CURLUE_OK) {
    scheme = lower(parsed.part(CURLUPART_SCHEME).value_or(""));
    if (auto digits = parsed.part(CURLUPART_PORT)) {
      int value = 0;
      auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
      if (ec == std::errc() && end == digits->data() + digits->size()) port = value;
    }
  } else if (auto m = leading_scheme().search(text)) {
    // Not of the form scheme://host (a bare "https://", "mailto:..."): it
    // names no port, and its scheme alone decides.
    scheme = lower(std::string(m->group(1)));
  }
  if (port && *port != 0) return *port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  throw core::InvalidValueError("Port not found in URL and scheme is unrecognized");
}

}  // namespace rirorer::utils
