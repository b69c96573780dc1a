#pragma once
// A loopback Bitbucket Cloud for the Bitbucket client's tests: the fake
// platform's recording server with the API under "/2.0", as the real root
// has it, so a client that drops or doubles the root's path is caught.
//
//   testing::FakeBitbucket bitbucket;
//   bitbucket.on_api("GET", "/user", {FakeReply::json(200, {{"username", "bot"}})});
//   bitbucket.on_api("GET", "/repositories/ws/app/pullrequests/7/comments", {FakeBitbucket::page({c1, c2})});
//   ... BitbucketApiService(token, {.http_client = http, .base_url = bitbucket.api_url()}) ...
//   bitbucket.api_requests("POST", "/repositories/ws/app/pullrequests")
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::testing {

class FakeBitbucket : public FakePlatform {
 public:
  // base_url() followed by "/2.0".
  std::string api_url() const;
  // Routes and recorded requests by their path below the API root.
  void on_api(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
  void on_api(const std::string& method, const std::string& path, Handler handler);
  std::vector<RecordedRequest> api_requests(const std::string& method, const std::string& path) const;
  // "METHOD /path?query" of every request, the API root left out.
  std::vector<std::string> seen() const;

  // A list page as Bitbucket answers it: 200 with "values", and with a
  // "next" link, so a client that pages on asks for a page nobody serves.
  static FakeReply page(const core::Json& values);
};

}  // namespace rirorer::testing
