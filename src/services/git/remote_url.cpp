#include "services/git/remote_url.hpp"

#include "support/regex/regex.hpp"

namespace rirorer::services::git {

std::string ssh_to_https(const std::string& url) {
  static const regex::Regex scp_like(R"(^git@([^:]+):(.+))");
  static const regex::Regex ssh_url(R"(^ssh://(?:[^@]+)@([^/]+)/(.+))");
  if (url.starts_with("git@")) {
    if (auto m = scp_like.search(url)) return "https://" + std::string(m->group(1)) + "/" + std::string(m->group(2));
  } else if (url.starts_with("ssh://")) {
    if (auto m = ssh_url.search(url)) return "https://" + std::string(m->group(1)) + "/" + std::string(m->group(2));
  }
  return url;
}

std::string url_without_credentials(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto authority = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority);
  const auto at = url.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

}  // namespace rirorer::services::git
