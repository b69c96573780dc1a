#pragma once
// Our thin client of the GitHub REST API, over the injected HTTP client.
//
//   GithubClient github(http_client, "https://api.github.com", token);
//   core::Json pull = github.get("/repos/o/r/pulls/7");
//   github.for_each("/repos/o/r/pulls/7/comments", [&](const core::Json& c) { ...; return true; });
//
// Every request carries "Authorization: token <token>", "Accept:
// application/vnd.github+json" and our User-Agent. Lists are read page after
// page by the "next" link of each answer's Link header (link_header.hpp:
// relation types in any case, quoted or not, among others); no page size is
// asked for and nothing is retried. A list ends at its last page or at a
// page that holds no element, whatever that page links to. An answer with a
// status of 400 or more raises GithubApiError, whose text is the status with
// GitHub's "message" and the "message" of each entry of "errors" (never a
// header, never the token); a transport failure raises the HTTP client's
// own error. The token is registered as a secret when the client is made, so
// no log line shows it.
//
// A client keeps nothing between requests and may be used from several
// threads at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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

// The most pages of one list read unless its caller sets another bound:
// at GitHub's 30 elements a page, 30,000 comments, commits or files, far more
// than any pull request has. A longer list is an API that never ends one.
inline constexpr std::size_t DEFAULT_MAX_LIST_PAGES = 1000;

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
  // later page is asked for. A list is read to at most `max_pages` pages, and
  // a next page only on the origin of the API root, so the token goes to no
  // other host:
  //
  //   the list ends (last page, empty page)   returns
  //   a page links past `max_pages`            core::InvalidValueError naming the bound and GITHUB_API_URL
  //   a next link off the API root's origin    core::InvalidValueError naming the link's origin and GITHUB_API_URL
  //   a Link header that cannot be read        core::InvalidValueError naming what is wrong and GITHUB_API_URL
  //   a page that is not a list                core::InvalidValueError
  //
  // The elements handed on before such an error are not the whole list.
  void for_each(const std::string& path, const std::function<bool(const core::Json&)>& visit,
                std::size_t max_pages = DEFAULT_MAX_LIST_PAGES) const;
  // Every element of every page; a list cut as above raises that error.
  std::vector<core::Json> get_all(const std::string& path, std::size_t max_pages = DEFAULT_MAX_LIST_PAGES) const;
  // The answer's body as JSON (null when it is empty).
  core::Json post(const std::string& path, const core::Json& body) const;
  core::Json patch(const std::string& path, const core::Json& body) const;
  void remove(const std::string& path) const;

 private:
  struct Answer;
  Answer send(const std::string& method, const std::string& url, const core::Json* body) const;
  std::string api_root_note() const;
  std::optional<std::string> next_link(const std::string& path, const std::optional<std::string>& header) const;
  void check_origin(const std::string& path, const std::string& next) const;

  std::shared_ptr<http::HttpClient> http_client_;
  std::string base_url_;
  std::string token_;
};

}  // namespace rirorer::services::git
