#pragma once
// `git http-backend` behind cpp-httplib on 127.0.0.1: a hosting service's
// HTTPS remotes as far as git sees them, for the tests that push and fetch
// with a token (a clone reaches it through an `insteadOf` in git's
// configuration).
//
//   SmartHttpServer server(root, "tok", "x-token-auth");  // root/<path> served as /<path>
//   ... [url "<server.url("")>"] insteadOf = https://bitbucket.org/ ...
//   server.authorizations()                               // what each request carried
#include <memory>
#include <string>
#include <vector>

namespace rirorer::testing {

// Every repository under `root`, reachable only with Basic authentication
// "<user>:<token>"; any other request is answered 401.
class SmartHttpServer {
 public:
  SmartHttpServer(std::string root, std::string token, std::string user = "git");
  ~SmartHttpServer();
  SmartHttpServer(const SmartHttpServer&) = delete;
  SmartHttpServer& operator=(const SmartHttpServer&) = delete;

  // http://127.0.0.1:<port>/<name>
  std::string url(const std::string& name) const;
  // The Authorization headers of all requests so far ("" for none).
  std::vector<std::string> authorizations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rirorer::testing
