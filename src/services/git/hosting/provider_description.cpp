#include "services/git/hosting/provider_description.hpp"

#include <array>
#include <charconv>

#include "support/core/ascii.hpp"
#include "support/core/errors.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::services::git {

namespace {

constexpr std::array<ProviderDescription, 2> PROVIDERS = {{
    {.provider = data::GitProvider::GITHUB,
     .name = "GitHub",
     .web_host = "github.com",
     .pull_request_path = "/pull/",
     .token_user = "git",  // a user name, not the git program
     .full_name_form = "owner/name",
     .token_variables = utils::GITHUB_TOKEN_VARIABLES},
    {.provider = data::GitProvider::BITBUCKET,
     .name = "Bitbucket",
     .web_host = "bitbucket.org",
     .pull_request_path = "/pull-requests/",
     .token_user = "x-token-auth",
     .full_name_form = "workspace/repository",
     .token_variables = utils::BITBUCKET_TOKEN_VARIABLES},
}};

// What a host that names no other provider's web host is.
constexpr data::GitProvider DEFAULT_PROVIDER = data::GitProvider::GITHUB;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits right after the first occurrence of `path` that is followed by
// at least one digit.
std::optional<std::string_view> digits_after(std::string_view text, std::string_view path) {
  for (std::size_t at = text.find(path); at != std::string_view::npos; at = text.find(path, at + 1)) {
    const std::size_t begin = at + path.size();
    std::size_t end = begin;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end > begin) return text.substr(begin, end - begin);
  }
  return std::nullopt;
}

}  // namespace

std::span<const ProviderDescription> provider_descriptions() { return PROVIDERS; }

const ProviderDescription& describe(data::GitProvider provider) {
  for (const ProviderDescription& row : PROVIDERS)
    if (row.provider == provider) return row;
  throw core::InvalidValueError("Unknown hosting provider");
}

data::GitProvider provider_of_host(std::string_view host) {
  const std::string lowered = core::ascii_lower(host);
  for (const ProviderDescription& row : PROVIDERS)
    if (row.provider != DEFAULT_PROVIDER && lowered.find(row.web_host) != std::string::npos) return row.provider;
  return DEFAULT_PROVIDER;
}

std::optional<std::int64_t> extract_pr_number(std::string_view pr_url) {
  for (const ProviderDescription& row : PROVIDERS) {
    const auto digits = digits_after(pr_url, row.pull_request_path);
    if (!digits) continue;
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), number);
    if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

}  // namespace rirorer::services::git
