#pragma once
// An HTTP client that sends nothing: it records every request and answers
// from a queue of responses; once the queue is empty, every request gets the
// standing answer (status 404 with an empty body unless set). Streaming goes
// through send(), as HttpClient's default does. Safe to share between threads.
//
//   auto http = std::make_shared<FakeHttpClient>();
//   http->answer({.status = 200, .body = R"({"id": 1})"});
//   ... service.call() ...
//   EXPECT_EQ(http->requests().at(0).url, "https://api.example/x");
#include <deque>
#include <mutex>
#include <vector>

#include "support/http/http_client.hpp"

namespace rirorer::testing {

class FakeHttpClient final : public http::HttpClient {
 public:
  // Queues the answer to a later request, after the answers queued before.
  void answer(http::Response response);
  // The answer once the queue is empty.
  void answer_always(http::Response response);
  http::Response send(const http::Request& request) override;
  // Every request sent so far, in order.
  std::vector<http::Request> requests() const;

 private:
  mutable std::mutex mutex_;
  std::deque<http::Response> queue_;
  http::Response standing_{.status = 404};
  std::vector<http::Request> requests_;
};

}  // namespace rirorer::testing
