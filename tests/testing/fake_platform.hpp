#pragma once
// A loopback HTTP server that plays the platform in tests: it records every
// request and answers from routes the test programs.
//
//   testing::FakePlatform platform;                       // 127.0.0.1, free port
//   platform.on("GET", "/api/v1/rirorer/tasks/42", {FakeReply::data({{"id", "42"}})});
//   platform.on("POST", "/x", {FakeReply::status(503), FakeReply::status(200)});  // in turn, last repeats
//   ... point the client at platform.base_url() ...
//   auto seen = platform.requests();                     // method, path, query, headers, body
//
// Routes match the method and the path exactly as sent (still
// percent-encoded, without the query). A request that matches no route gets
// the default reply (404). Every member may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/core/json_value.hpp"

namespace httplib {
struct Request;
}

namespace rirorer::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // as sent, percent-encoding kept
  std::string query;   // the text after "?", as sent; empty when none
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> params;   // the query decoded, in order
  // As the server library hands them over: sorted by name, and without
  // headers whose value is empty.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // The first query parameter of that name, decoded.
  std::optional<std::string> param(std::string_view name) const;
  // The body parsed as JSON (ordered, so key order can be checked).
  core::Json json() const;
};

// A request as the server library handed it over, for the other loopback
// servers of the tests.
RecordedRequest record_of(const httplib::Request& req);

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Keep the request waiting until release() (or the server's end): for
  // time-outs and for senders that must not finish yet.
  bool hold = false;
  // Further headers of the answer, in order.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Close the connection after the headers, before the promised body: what
  // a client sees when the platform or a proxy drops the connection.
  bool drop = false;

  static FakeReply json(int status, const core::Json& body);
  // 200 with {"data": payload}.
  static FakeReply data(const core::Json& payload);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
  // The status with an empty body.
  static FakeReply status_only(int status);
  // A reply that waits until release(); what is sent afterwards hardly
  // matters, as the client has usually given up by then.
  static FakeReply held(int status = 200);
  // A 200 whose connection is dropped before its body.
  static FakeReply dropped();
  // A 200 whose body is the gzip stream of `decoded_bytes` NUL bytes
  // (Content-Encoding: gzip): a reply far larger decoded than on the wire.
  static FakeReply inflating(std::size_t decoded_bytes);
};

class FakePlatform {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a free port before it returns.
  FakePlatform();
  // Listens on another loopback address (127.0.0.2, say), at `port` (0: a
  // free one): another host as a client sees it, also at a port that a
  // server on 127.0.0.1 holds.
  FakePlatform(std::string address, int port);
  // Releases held requests, stops the server and waits for its threads.
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const { return port_; }
  // "http://<address>:<port>", without a trailing slash.
  std::string base_url() const;

  // The replies are given one per matching request, in turn; the last one
  // answers every later request. A route set again replaces the old one.
  void on(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
  void on(const std::string& method, const std::string& path, Handler handler);
  void set_default_reply(FakeReply reply);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  std::size_t request_count() const;
  // Waits (up to `timeout`) until at least `count` requests have arrived;
  // for requests sent from other threads.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Forgets the recorded requests (routes stay).
  void clear_requests();
  // From now on appends one JSON line per answered request to `path`:
  // method, target, body (as JSON when it parses) and the reply's status.
  // Headers stay out, so the tokens they carry never reach the file.
  void log_requests_to(const std::filesystem::path& path);

  // Lets every held request (and any later one) go on.
  void release();

 private:
  struct Route {
    std::vector<FakeReply> replies;
    Handler handler;
    std::size_t served = 0;
  };
  struct Server;

  FakeReply answer(const RecordedRequest& request);
  void log_request(const RecordedRequest& request, int status);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  FakeReply default_reply_;
  std::vector<RecordedRequest> requests_;
  std::filesystem::path request_log_;
  bool released_ = false;
  std::string address_;
  int port_ = 0;
  std::unique_ptr<Server> server_;
};

// A loopback port on which nothing listens (bound, then released), for
// refused connections.
int closed_loopback_port();

}  // namespace rirorer::testing
