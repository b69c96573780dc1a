// The related-commit search seen from outside: a loopback GitHub serves a
// scripted three-commit history of "octo/shop", the worker's GitHub backend
// is built as the command line builds it (GITHUB_API_URL pointing at the
// loopback server, the libcurl client), and the commits related to a diff
// are printed as the JSON list the repository manager receives.
//
//   related_commits_demo [--request-log <file>]
#include <cstdlib>
#include <iostream>
#include <map>

#include "programs/demo_server.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "services/git/hosting/github/github_client.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fake_github.hpp"

namespace {

using Json = rirorer::core::Json;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;

// The diff the search starts from: a change to the cart's addItem.
constexpr const char* QUERY_DIFF =
    "diff --git a/src/cart.js b/src/cart.js\n"
    "@@ -1,3 +1,4 @@\n"
    "+function addItem(cart, item) {\n"
    "+  cart.push(item);\n";

// The result has the shape of GitHub's reply for a single commit, with exactly one changed file
// and no parents. One date fills both the author's and the committer's field, so the two can't
// differ in this history.
Json scripted_commit(const std::string& sha, const std::string& message, const std::string& path,
                     const std::string& patch, const std::string& date) {
  return Json{{"sha", sha},
              {"commit",
               {{"message", message},
                {"author", {{"name", "Dana Dev"}, {"email", "dana@example.com"}, {"date", date}}},
                {"committer", {{"name", "GitHub"}, {"email", "noreply@github.com"}, {"date", date}}}}},
              {"parents", Json::array()},
              {"files", Json::array({{{"filename", path}, {"status", "modified"}, {"patch", patch}}})}};
}

// Registers the replies of the repository, the commit listing, and each commit with its pull
// requests. It must run before the search sends its first request.
void serve_history(FakeGithub& github) {
  // Newest first, one day apart. Two commits touch src/cart.js and one only README.md; the oldest
  // adds the same two addItem lines as QUERY_DIFF, which makes it the closest match by content.
  // Its date alone carries a fraction of a second, so both forms of timestamp occur.
  const std::vector<Json> commits = {
      scripted_commit("c3a1f0e2b7d94c1e8f6a5b3c2d1e0f9a8b7c6d5e", "Fix the cart total", "src/cart.js",
                      "@@ -5,3 +5,3 @@ function total(cart) {\n-  return cart.reduce((s, i) => s + i.price, 0)\n"
                      "+  return cart.reduce((s, i) => s + i.price * i.qty, 0)\n }",
                      "2024-06-03T09:15:00Z"),
      scripted_commit("b2e4d6f8a0c2e4f6a8b0c2d4e6f8a0b2c4d6e8f0", "Update the README", "README.md",
                      "@@ -1 +1 @@\n-# Shop\n+# Shop demo", "2024-06-02T14:00:00Z"),
      scripted_commit("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "Add cart item handling", "src/cart.js",
                      "@@ -0,0 +1,3 @@\n+function addItem(cart, item) {\n+  cart.push(item);\n+}",
                      "2024-06-01T08:30:00.500000Z")};
  github.on("GET", "/repos/octo/shop", {FakeReply::json(200, {{"full_name", "octo/shop"}, {"default_branch", "main"}})});
  Json listing = Json::array();
  for (const Json& commit : commits) {
    const std::string sha = commit["sha"];
    // The listing gives the sha alone: message, files and patch can be had only from the commit's
    // own path, registered next under the same sha.
    listing.push_back({{"sha", sha}});
    github.on("GET", "/repos/octo/shop/commits/" + sha, {FakeReply::json(200, commit)});
    github.on("GET", "/repos/octo/shop/commits/" + sha + "/pulls", {FakeReply::json(200, Json::array())});
  }
  github.pages("/repos/octo/shop/commits", {listing});
  // The loop has already registered this path with an empty list; this second registration comes
  // after it and carries pull request 12.
  github.on("GET", "/repos/octo/shop/commits/a1b2c3d4e5f60718293a4b5c6d7e8f9012345678/pulls",
            {FakeReply::json(200, Json::array({{{"number", 12},
                                                 {"title", "Cart: add items"},
                                                 {"body", "Adds addItem to the cart."},
                                                 {"html_url", "https://github.com/octo/shop/pull/12"}}}))});
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  if (!rirorer::demo::read_options(argc, argv, {}, options)) return 2;
  FakeGithub github;
  // Turned on before the client exists, so no request can precede the log.
  if (options.count("request-log")) github.log_requests_to(options["request-log"]);
  serve_history(github);
  // Must come before the service is built. The last argument, 1, replaces a value inherited from
  // the caller's environment, and setenv copies both strings, so the temporaries may end with this
  // statement.
  setenv(std::string(rirorer::services::git::GITHUB_API_URL_ENV).c_str(), github.base_url().c_str(), 1);

  const auto api = rirorer::services::git::create_github_api_service(
      "ghp_demo-token", std::make_shared<rirorer::http::CurlHttpClient>());
  try {
    const auto matches = api->find_commits_by_diff(QUERY_DIFF, "octo/shop", "main", 5);
    // Standard output carries nothing but the JSON; a failed search writes to standard error and
    // exits with 1, which lets a caller parse the output whole.
    std::cout << Json(matches).dump(2) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "search failed: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
