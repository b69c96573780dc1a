#pragma once
// What the worker knows of each hosting service, in one record per provider.
// Every per-provider difference outside the backends themselves is read from
// here: which remote host names the provider, how a pull request's web
// address carries its number, the user name sent with a token, what a
// repository's full name looks like and which environment variables hold the
// provider's tokens.
//
//   provider   name       web host        pull request path   token user      full name
//   GITHUB     GitHub     github.com      /pull/<n>           git             owner/name
//   BITBUCKET  Bitbucket  bitbucket.org   /pull-requests/<n>  x-token-auth    workspace/repository
//
// Rows are tried in this order wherever a text is matched against them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/git_provider.hpp"

namespace rirorer::services::git {

struct ProviderDescription {
  data::GitProvider provider;
  std::string_view name;      // in messages, e.g. refusing a repository name
  std::string_view web_host;  // the host of its web pages and HTTPS remotes
  // The path piece before a pull request's number in its web address.
  std::string_view pull_request_path;
  // The user name git sends with a token over HTTPS: GitHub takes any,
  // Bitbucket Cloud only its own.
  std::string_view token_user;
  // The form of a repository's full name, two name parts joined by a slash.
  std::string_view full_name_form;
  // The environment variables well-known tools read the provider's tokens from.
  std::span<const std::string_view> token_variables;
};

// Every provider, in the table's order.
std::span<const ProviderDescription> provider_descriptions();

// The provider's row.
const ProviderDescription& describe(data::GitProvider provider);

// The first provider other than GITHUB whose web host the remote host names
// (any letter case, also inside a longer host text, e.g.
// "x-token-auth:t@BITBUCKET.org"); GITHUB for every other host.
data::GitProvider provider_of_host(std::string_view host);

// The number after the first row's pull request path anywhere in the text,
// else after the next row's, else nullopt. A number too large for the type
// counts as absent.
std::optional<std::int64_t> extract_pr_number(std::string_view pr_url);

}  // namespace rirorer::services::git
