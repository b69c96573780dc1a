#pragma once
// `git http-backend` behind cpp-httplib on 127.0.0.1: a hosting service's
// HTTPS remotes as far as git sees them, for the tests that push and fetch
// with a token (a clone reaches it through an `insteadOf` in git's
// configuration).
//
//   SmartHttpServer server(root, "tok", "x-token-auth");  // root/<path> served as /<path>
//   ... [url "<server.url("")>"] insteadOf = https://bitbucket.org/ ...
//   server.authorizations()                               // what each request carried
//   server.requests()                                     // every request, headers included
//
// A remote that has moved, for the tests of redirects: a FakePlatform whose
// discovery request of one repository is answered 302 to another server.
//
//   FakePlatform moved;
//   redirect_repository(moved, "team.git", server.origin());
//   requests_carrying(server.requests(), "tok")           // the requests that held the token
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_platform.hpp"

namespace rirorer::testing {

// Every repository under `root`, reachable only with Basic authentication
// "<user>:<token>"; a request without it is answered 401. With
// `asks_after_discovery` the discovery request (GET .../info/refs) is
// served without credentials and only the later ones ask: a server that
// collects what a client offers once it is asked. An empty token serves
// every request without asking: a host that takes anonymous pushes.
class SmartHttpServer {
 public:
  SmartHttpServer(std::string root, std::string token, std::string user = "git", bool asks_after_discovery = false);
  ~SmartHttpServer();
  SmartHttpServer(const SmartHttpServer&) = delete;
  SmartHttpServer& operator=(const SmartHttpServer&) = delete;

  // http://127.0.0.1:<port>/<name>
  std::string url(const std::string& name) const;
  // http://127.0.0.1:<port>
  std::string origin() const;
  // The Authorization headers of all requests so far ("" for none).
  std::vector<std::string> authorizations() const;
  // All requests so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Called on the server's thread with each request as it arrives, before
  // it is answered (to look at the machine while git waits for the answer).
  void on_request(std::function<void(const RecordedRequest&)> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `remote` answers git's first request of a command for the repository at
// `/<path>` (GET /<path>/info/refs?service=...) with 302 to the same target
// on `target_origin` ("http://127.0.0.1:<port>").
void redirect_repository(FakePlatform& remote, const std::string& path, const std::string& target_origin);

// The method and target of each request that carries `token`: in its target
// or a header as it is, or inside a header's Basic credential (base64 of
// "<user>:<token>", whatever the user).
std::vector<std::string> requests_carrying(const std::vector<RecordedRequest>& requests, const std::string& token);

}  // namespace rirorer::testing
