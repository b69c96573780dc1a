#pragma once
// A loopback GitHub for the hosting clients' tests: the fake platform's
// recording server with GitHub's answers. Paged lists answer page after
// page ("?page=N", a Link header with rel="next" on every page but the
// last), errors carry GitHub's "message" and "errors".
//
//   testing::FakeGithub github;
//   github.on("GET", "/repos/o/r", {FakeReply::json(200, {{"clone_url", "..."}})});
//   github.pages("/repos/o/r/pulls/7/comments", {page1, page2});
//   github.on("POST", "/repos/o/r/pulls", {FakeGithub::error(422, "Validation Failed", {"No commits between"})});
//   ... GithubApiService(token, {.http_client = http, .base_url = github.base_url()}) ...
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::testing {

class FakeGithub : public FakePlatform {
 public:
  // GET `path` answers the pages in turn by their "page" query parameter
  // (the first without one); each but the last links to the next.
  void pages(const std::string& path, std::vector<core::Json> pages);
  // The values of the Link fields that page `page` of `count` sends (none
  // for an empty vector), `list_url` the list's URL without query: GitHub's
  // own spelling by default, another to try a reader on.
  using LinkSpelling =
      std::function<std::vector<std::string>(const std::string& list_url, std::size_t page, std::size_t count)>;
  // GitHub's: `<...?page=N+1>; rel="next", <...?page=COUNT>; rel="last"` on every page but the last.
  static std::vector<std::string> github_links(const std::string& list_url, std::size_t page, std::size_t count);
  // The same for `count` pages, page n (from 1) made by `page(n)`: with a
  // count of thousands, a list that no reader should follow to its end,
  // still ending so that one that does fails by count rather than hanging.
  void pages(const std::string& path, std::size_t count, std::function<core::Json(std::size_t)> page,
             LinkSpelling links = github_links);
  // The repository and its pull request as the clients look them up first.
  void repository(const std::string& repo_name, int pr_number);

  static FakeReply error(int status, const std::string& message, const std::vector<std::string>& error_messages = {});
};

}  // namespace rirorer::testing
