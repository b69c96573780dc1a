#pragma once
// Our thin client of the GitHub REST API, over the injected HTTP client.
//
//   GithubClient github(http_client, "https://api.github.com", token);
//   core::Json pull = github.get("/repos/o/r/pulls/7");
//   github.for_each("/repos/o/r/pulls/7/comments", [&](const core::Json& c) { ...; return true; });
//
// Every request carries "Authorization: token <token>", "Accept:
// application/vnd.github+json" and our User-Agent. Lists are read page after
// page by the "next" link of each answer's Link header; no page size is
// asked for and nothing is retried. An answer with a status of 400 or more
// raises GithubApiError, whose text is the status with GitHub's "message" and
// the "message" of each entry of "errors" (never a header, never the token);
// a transport failure raises the HTTP client's own error. The token is
// registered as a secret when the client is made, so no log line shows it.
//
// A client keeps nothing between requests and may be used from several
// threads at once.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::services::git {

// The public API base, used when GITHUB_API_URL is not set.
inline constexpr std::string_view DEFAULT_GITHUB_API_URL = "https://api.github.com";
// The environment variable naming another API base (GitHub's own runners
// export it; tests point it at a loopback server).
inline constexpr std::string_view GITHUB_API_URL_ENV = "GITHUB_API_URL";

// GITHUB_API_URL when set and not empty, else DEFAULT_GITHUB_API_URL; read at each call.
std::string github_api_base_url();

// GitHub answered with a status of 400 or more.
class GithubApiError : public core::Error {
 public:
  GithubApiError(long status, const std::string& text) : core::Error(text), status_(status) {}
  const char* kind() const noexcept override { return "GithubApiError"; }
  long status() const noexcept { return status_; }

 private:
  long status_;
};

class GithubClient {
 public:
  // `base_url` without a trailing slash; paths are appended to it as given.
  GithubClient(std::shared_ptr<http::HttpClient> http_client, std::string base_url, std::string token);

  core::Json get(const std::string& path) const;
  // Reads the list at `path` from its first page on and hands each element
  // to `visit` in order; when `visit` returns false, reading stops and no
  // later page is asked for.
  void for_each(const std::string& path, const std::function<bool(const core::Json&)>& visit) const;
  // Every element of every page.
  std::vector<core::Json> get_all(const std::string& path) const;
  // The answer's body as JSON (null when it is empty).
  core::Json post(const std::string& path, const core::Json& body) const;
  core::Json patch(const std::string& path, const core::Json& body) const;
  void remove(const std::string& path) const;

 private:
  struct Answer;
  Answer send(const std::string& method, const std::string& url, const core::Json* body) const;

  std::shared_ptr<http::HttpClient> http_client_;
  std::string base_url_;
  std::string token_;
};

}  // namespace rirorer::services::git
