#include "support/http/curl_http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "support/core/json_value.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/gzip_zeros.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"
#include "printers.hpp"
#include "support/core/errors.hpp"
#include "support/http/errors.hpp"
#include "support/http/url.hpp"

namespace rirorer::http {
namespace {

using namespace std::chrono_literals;

// Every server here is on loopback: a proxy named by the developer's
// environment must not get these requests.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
  }
};
[[maybe_unused]] ::testing::Environment* const no_proxy_environment =
    ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// What the server saw of one request.
struct Seen {
  std::string method;
  std::string target;  // as sent, before the server decodes it
  httplib::Headers headers;
  std::string body;
};

// GET /zeros?n=<bytes>&gzip=<0|1>&status=<code>: n NUL bytes, sent as gzip
// (in pieces of 4 KiB on the wire) or as they are, never held whole.
void zeros(const httplib::Request& req, httplib::Response& res) {
  const std::size_t n = std::stoull(req.get_param_value("n"));
  res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
  if (req.get_param_value("gzip") == "1") {
    auto body = std::make_shared<std::string>(testing::gzip_of_zeros(n));
    res.set_header("Content-Encoding", "gzip");
    res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
      if (offset == body->size()) {
        sink.done();
        return true;
      }
      return sink.write(body->data() + offset, std::min<std::size_t>(4096, body->size() - offset));
    });
  } else {
    res.set_content_provider(n, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
      static const std::string piece(std::size_t{64} << 10, '\0');
      return sink.write(piece.data(), std::min(length, piece.size()));
    });
  }
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  void TearDown() override { release_hanging(); }

  void release_hanging() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  void routes(httplib::Server& s) {
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.headers, req.body});
      }
      res.set_header("X-Reply", "yes");
      res.set_content(core::Json{{"method", req.method}}.dump(), "application/json");
    };
    s.Get("/items/.*", record);
    s.Post("/items/.*", record);
    s.Put("/items/.*", record);
    s.Patch("/items/.*", record);
    s.Delete("/items/.*", record);
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204) res.set_content("code " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/status/200"); });
    s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_param_value("n"), "text/plain");
    });
    // Event stream cut in awkward places: inside a field, between CR and LF.
    s.Get("/events", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        for (std::string_view chunk : {"data: hel", "lo\r", "\n\r\nevent: up", "date\ndata: a\ndata: b\nid: 7\n\n",
                                       ": ping\n\n", "data: last\n\n"})
          sink.write(chunk.data(), chunk.size());
        sink.done();
        return true;
      });
    });
    s.Get("/zeros", zeros);
    // An event stream that never ends by itself.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [n = 0](size_t, httplib::DataSink& sink) mutable {
        std::string event = "data: " + std::to_string(n++) + "\n\n";
        return sink.write(event.data(), event.size());
      });
    });
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<Seen> seen_;
  loopback::LoopbackServer server_{[this](httplib::Server& s) { routes(s); }};
  CurlHttpClient client_;
};

// ---- methods, headers and bodies as the server sees them

struct MethodCase {
  std::string method;
  std::optional<core::Json> json;
  friend std::ostream& operator<<(std::ostream& os, const MethodCase& c) {
    return os << c.method << (c.json ? " with body" : "");
  }
};
class MethodTest : public CurlHttpClientTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodTest, ServerSeesMethodPathHeadersAndBody) {
  const MethodCase& c = GetParam();
  Request request{.method = c.method,
                  .url = build_url(server_.url(""), {"items", "a/b c"}, {{"q", "x&y"}}),
                  .headers = {{"auth-token", "secret-token"},
                              {"Accept", "application/json"},
                              {"X-Multi", "first"},
                              {"X-Multi", "second"}}};
  if (c.json) request.set_json(*c.json);

  Response response = client_.send(request);

  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.ok());
  EXPECT_EQ(response.header("x-reply"), "yes");
  EXPECT_EQ(response.json()["method"], c.method);

  auto seen = this->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].target, "/items/a%2Fb%20c?q=x%26y");
  auto header = [&](const std::string& name, size_t index = 0) -> std::string {
    if (seen[0].headers.count(name) <= index) return "<absent>";
    return std::next(seen[0].headers.lower_bound(name), static_cast<long>(index))->second;
  };
  EXPECT_EQ(header("auth-token"), "secret-token");
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("X-Multi", 0), "first");
  EXPECT_EQ(header("X-Multi", 1), "second");
  if (c.json) {
    EXPECT_EQ(seen[0].body, c.json->dump());
    EXPECT_EQ(header("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(header("Content-Type"), "<absent>");
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodTest,
                         ::testing::Values(MethodCase{"GET", std::nullopt}, MethodCase{"DELETE", std::nullopt},
                                           MethodCase{"POST", std::nullopt},
                                           MethodCase{"POST",
                                                      core::Json{{"refusalTitle", "t"}, {"refusalReason", "r"}}},
                                           MethodCase{"PUT", core::Json{{"z", 1}, {"a", {1, 2}}}},
                                           MethodCase{"PATCH", core::Json{{"status", "IN_PROGRESS"}}},
                                           MethodCase{"DELETE", core::Json::object()}));

std::vector<std::string> head_lines(const std::string& wire) {
  std::vector<std::string> lines;
  std::string head = wire.substr(0, wire.find("\r\n\r\n"));
  for (std::size_t start = 0;;) {
    std::size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

// The exact request on the wire: header order, empty header, no implicit
// Expect or Content-Type, a body larger than libcurl's "100-continue" limit.
TEST(CurlHttpClientWireTest, HeadersGoOutInOrderAndNothingIsAdded) {
  loopback::RawCaptureServer raw;
  CurlHttpClient client;
  std::string body(5000, 'x');
  Response response = client.send(Request{
      .method = "POST",
      .url = raw.url("/raw"),
      .headers = {{"Zeta", "1"}, {"alpha", "2"}, {"X-Empty", ""}, {"Accept", "text/plain"}, {"zeta", "3"}},
      .body = body});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");

  std::string wire = raw.request();
  auto lines = head_lines(wire);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "POST /raw HTTP/1.1");
  std::vector<std::string> ours;
  int accept_lines = 0;
  for (const auto& line : lines) {
    std::string lower = line;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(lower.starts_with("expect")) << line;
    EXPECT_FALSE(lower.starts_with("content-type")) << line;
    if (lower.starts_with("accept:")) ++accept_lines;
    if (lower.starts_with("zeta") || lower.starts_with("alpha") || lower.starts_with("x-empty") ||
        lower.starts_with("accept:"))
      ours.push_back(line);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Zeta: 1", "alpha: 2", "X-Empty:", "Accept: text/plain", "zeta: 3"}));
  EXPECT_EQ(accept_lines, 1);
  EXPECT_THAT(lines, ::testing::Contains("Content-Length: 5000"));
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("User-Agent: rirorer/")));
  EXPECT_EQ(wire.substr(wire.find("\r\n\r\n") + 4), body);
}

// ---- statuses are answers, not errors

struct StatusCase {
  long status;
  std::string body;
  friend std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.status; }
};
class StatusTest : public CurlHttpClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, ReturnedWithBodyByBothReads) {
  const StatusCase& c = GetParam();
  Request request{.url = server_.url("/status/" + std::to_string(c.status))};
  Response response = client_.send(request);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.body, c.body);
  EXPECT_EQ(response.ok(), c.status < 400);

  // Streaming: a 2xx body goes to the handler, any other stays in the response.
  std::string streamed;
  Response streamed_response = client_.send_streaming(request, [&](std::string_view chunk) {
    streamed += chunk;
    return true;
  });
  bool success = c.status >= 200 && c.status < 300;
  EXPECT_EQ(streamed_response.status, c.status);
  EXPECT_EQ(streamed, success ? c.body : "");
  EXPECT_EQ(streamed_response.body, success ? "" : c.body);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest,
                         ::testing::Values(StatusCase{200, "code 200"}, StatusCase{201, "code 201"},
                                           StatusCase{204, ""}, StatusCase{301, "code 301"},
                                           StatusCase{404, "code 404"}, StatusCase{500, "code 500"},
                                           StatusCase{503, "code 503"}));

TEST_F(CurlHttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  Response direct = client_.send({.url = server_.url("/redirect")});
  EXPECT_EQ(direct.status, 302);
  EXPECT_EQ(direct.header("Location"), "/status/200");

  Response followed = client_.send({.url = server_.url("/redirect"), .follow_redirects = true});
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "code 200");
  EXPECT_EQ(followed.header("Location"), std::nullopt);  // headers of the final answer only

  EXPECT_THROW(client_.send({.url = server_.url("/redirect"), .follow_redirects = true, .max_redirects = 0}),
               RequestError);
}

// ---- failures

TEST_F(CurlHttpClientTest, RefusedConnectionIsAConnectError) {
  int port = loopback::closed_port();
  std::string url = fmt::format("http://127.0.0.1:{}/x", port);
  try {
    client_.send({.method = "PATCH", .url = url});
    FAIL() << "no error";
  } catch (const ConnectError& e) {
    const core::ConnectionError& base = e;  // the kind a retry looks for
    EXPECT_STREQ(base.kind(), "ConnectError");
    EXPECT_THAT(e.what(), ::testing::EndsWith("(PATCH " + url + ")"));
  }
}

struct TimeoutCase {
  std::string name;
  core::Seconds read;
  std::optional<core::Seconds> total;
  friend std::ostream& operator<<(std::ostream& os, const TimeoutCase& c) { return os << c.name; }
};
class TimeoutTest : public CurlHttpClientTest, public ::testing::WithParamInterface<TimeoutCase> {};

// The one test that waits for real: a fraction of a second, for the
// transport's own clock.
TEST_P(TimeoutTest, ServerThatNeverAnswersIsAReadTimeout) {
  Request request{.url = server_.url("/hang"), .read_timeout = GetParam().read, .total_timeout = GetParam().total};
  auto start = std::chrono::steady_clock::now();
  try {
    client_.send(request);
    FAIL() << "no error";
  } catch (const ReadTimeout& e) {
    const core::TimeoutError& base = e;
    EXPECT_STREQ(base.kind(), "ReadTimeout");
    EXPECT_THAT(e.what(), ::testing::EndsWith("(GET " + request.url + ")"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeoutTest,
                         ::testing::Values(TimeoutCase{"read_stall", 200ms, std::nullopt},
                                           TimeoutCase{"total_time", 30s, core::Seconds{200ms}}),
                         [](const auto& info) { return info.param.name; });

TEST(CurlHttpClientConnectTest, ConnectionNeverAcceptedIsAConnectTimeout) {
  loopback::FullListener listener;
  CurlHttpClient client;
  Request request{.url = listener.url("/x"), .connect_timeout = 200ms, .read_timeout = 30s};
  auto start = std::chrono::steady_clock::now();
  try {
    client.send(request);
    FAIL() << "no error";
  } catch (const ConnectTimeout& e) {
    const core::TimeoutError& base = e;
    EXPECT_STREQ(base.kind(), "ConnectTimeout");
    EXPECT_THAT(e.what(), ::testing::EndsWith("(GET " + request.url + ")"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

class BadUrlTest : public ::testing::TestWithParam<std::string> {};

// Rejected before anything reaches the network.
TEST_P(BadUrlTest, IsARequestError) {
  std::string url = fmt::format(fmt::runtime(GetParam()), loopback::closed_port());
  CurlHttpClient client;
  try {
    client.send({.url = url});
    FAIL() << "no error for " << url;
  } catch (const RequestError& e) {
    const core::RequestError& base = e;  // the kind a retry looks for
    EXPECT_STREQ(base.kind(), "RequestError");
    EXPECT_THAT(e.what(), ::testing::EndsWith("(GET " + redact_url(url) + ")"));
  }
}

INSTANTIATE_TEST_SUITE_P(Urls, BadUrlTest,
                         ::testing::Values("", "/api/v1/rirorer/suites/s/tasks/next", "127.0.0.1:{}/no-scheme",
                                           "http://", "http://[::1", "http://127.0.0.1:{}/a b",
                                           "ftp://127.0.0.1:{}/x", "file:///etc/hostname"));

TEST(CurlHttpClientRequestTest, UnsendableHeadersAndMethodsAreInvalidValues) {
  CurlHttpClient client;
  std::string url = fmt::format("http://127.0.0.1:{}/x", loopback::closed_port());
  try {
    client.send({.url = url, .headers = {{"auth-token", "tok-123\r\nX-Injected: 1"}}});
    FAIL() << "no error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("auth-token"));
    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("tok-123")));
  }
  EXPECT_THROW(client.send({.url = url, .headers = {{"Bad Name", "v"}}}), core::InvalidValueError);
  EXPECT_THROW(client.send({.method = "GET /x HTTP/1.1\r\n", .url = url}), core::InvalidValueError);
}

struct SecretCase {
  std::string url;             // "{}" is a port with nothing listening
  std::string shown;           // what the message shows of the URL
  std::vector<std::string> secrets;
  friend std::ostream& operator<<(std::ostream& os, const SecretCase& c) { return os << c.url; }
};
class SecretUrlTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretUrlTest, CredentialsStayOutOfErrorMessages) {
  int port = loopback::closed_port();
  std::string url = fmt::format(fmt::runtime(GetParam().url), port);
  CurlHttpClient client;
  try {
    client.send({.url = url});
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(fmt::format(fmt::runtime(GetParam().shown), port)));
    for (const auto& secret : GetParam().secrets) EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr(secret)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SecretUrlTest,
    ::testing::Values(SecretCase{"http://alice:s3cr3t-pw@127.0.0.1:{}/p?access_token=tok123&page=2",
                                 "(GET http://127.0.0.1:{}/p?access_token=***&page=***)",
                                 {"s3cr3t-pw", "alice", "tok123"}},
                      SecretCase{"http://ghp_T0KEN@127.0.0.1:{}/p", "(GET http://127.0.0.1:{}/p)", {"ghp_T0KEN"}},
                      SecretCase{"ftp://alice:s3cr3t-pw@127.0.0.1:{}/p", "(GET ftp://127.0.0.1:{}/p)",
                                 {"s3cr3t-pw", "alice"}}));

// ---- streaming

TEST_F(CurlHttpClientTest, EventStreamOverLoopback) {
  std::vector<Event> events;
  Response response = stream_events(client_, {.url = server_.url("/events")}, [&](const Event& e) {
    events.push_back(e);
    return true;
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(events, (std::vector<Event>{{"message", "hello", ""}, {"update", "a\nb", "7"}, {"message", "last", "7"}}));
}

TEST_F(CurlHttpClientTest, StoppingAnEndlessStream) {
  std::vector<std::string> data;
  Response response = stream_events(client_, {.url = server_.url("/endless")}, [&](const Event& e) {
    data.push_back(e.data);
    return data.size() < 3;
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(data, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(CurlHttpClientTest, ErrorOfTheChunkHandlerReachesTheCaller) {
  EXPECT_THROW(client_.send_streaming({.url = server_.url("/events")},
                                      [](std::string_view) -> bool { throw std::logic_error("handler failed"); }),
               std::logic_error);
}

// ---- the bound on an answer's body

constexpr std::size_t kBound = std::size_t{1} << 20;

struct BodyBoundCase {
  std::string name;
  bool gzip;           // else sent as it is
  std::size_t bytes;   // of the body, decoded
  int status;
  bool streamed;       // through send_streaming
  bool read_whole;     // else: the request fails naming the bound
  friend std::ostream& operator<<(std::ostream& os, const BodyBoundCase& c) { return os << c.name; }
};
class BodyBoundTest : public CurlHttpClientTest, public ::testing::WithParamInterface<BodyBoundCase> {};

TEST_P(BodyBoundTest, BodyIsReadWholeUpToTheBoundAndFailsPastIt) {
  const BodyBoundCase& c = GetParam();
  CurlHttpClient client(kBound);
  // A query value may be a credential: the message masks it.
  const std::string url = server_.url(
      fmt::format("/zeros?n={}&gzip={}&status={}&access_token=s3cret", c.bytes, c.gzip ? 1 : 0, c.status));
  std::size_t handed = 0;
  std::size_t pieces = 0;
  bool only_zeros = true;
  auto run = [&] {
    if (!c.streamed) return client.send({.url = url});
    return client.send_streaming({.url = url}, [&](std::string_view piece) {
      handed += piece.size();
      ++pieces;
      only_zeros = only_zeros && piece.find_first_not_of('\0') == std::string_view::npos;
      return true;
    });
  };
  if (c.read_whole) {
    const Response response = run();
    EXPECT_EQ(response.status, c.status);
    if (c.streamed && c.status < 300) {
      EXPECT_EQ(handed, c.bytes);
      EXPECT_TRUE(only_zeros);
      EXPECT_GT(pieces, 1u);
      EXPECT_EQ(response.body, "");
    } else {
      EXPECT_EQ(response.body, std::string(c.bytes, '\0'));
    }
    return;
  }
  try {
    run();
    FAIL() << "read whole";
  } catch (const ResponseTooLarge& e) {
    // An answer that cannot be read, as a body that is no JSON: no retry takes it.
    const core::InvalidValueError& base = e;
    EXPECT_STREQ(base.kind(), "ResponseTooLarge");
    EXPECT_EQ(std::string(e.what()), "Response body exceeds the bound of 1048576 bytes (GET " + redact_url(url) + ")");
    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("s3cret")));
  }
  EXPECT_LE(handed, kBound);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyBoundTest,
    ::testing::Values(BodyBoundCase{"gzip_inflating_far_past_the_bound", true, 64 << 20, 200, false, false},
                      BodyBoundCase{"gzip_one_byte_past_the_bound", true, kBound + 1, 200, false, false},
                      BodyBoundCase{"gzip_exactly_the_bound_in_many_pieces", true, kBound, 200, false, true},
                      BodyBoundCase{"gzip_just_under_the_bound", true, kBound - 1, 200, false, true},
                      BodyBoundCase{"plain_one_byte_past_the_bound", false, kBound + 1, 200, false, false},
                      BodyBoundCase{"plain_exactly_the_bound", false, kBound, 200, false, true},
                      BodyBoundCase{"streamed_gzip_inflating_far_past_the_bound", true, 64 << 20, 200, true, false},
                      BodyBoundCase{"streamed_gzip_exactly_the_bound_in_many_pieces", true, kBound, 200, true, true},
                      BodyBoundCase{"streamed_error_status_kept_just_under_the_bound", true, kBound - 1, 500, true,
                                    true},
                      BodyBoundCase{"streamed_error_status_kept_far_past_the_bound", true, 64 << 20, 500, true,
                                    false}),
    [](const auto& info) { return info.param.name; });

// A 1.1 MiB answer that inflates to 256 MiB, fetched under a bound of 1 MiB
// by a program whose every allocation must stay under 8 MiB (set on the
// child that runs this); the message printed, and the exit status 0 when the
// request failed with the bound's error.
[[noreturn]] void fetch_an_inflating_answer() {
  loopback::LoopbackServer server([](httplib::Server& s) { s.Get("/zeros", zeros); });
  CurlHttpClient client(kBound);
  try {
    client.send({.url = server.url(fmt::format("/zeros?n={}&gzip=1", std::size_t{256} << 20))});
    std::cerr << "read whole" << std::endl;
  } catch (const ResponseTooLarge& e) {
    std::cerr << e.what() << std::endl;
    std::exit(0);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  std::exit(1);
}

TEST(CurlHttpClientDeathTest, AnInflatingAnswerIsStoppedBeforeItTakesMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::unique_ptr<testing::ScopedEnv>> bounded;
  for (const auto& [name, value] : testing::allocation_bound_env(std::size_t{8} << 20))
    bounded.push_back(std::make_unique<testing::ScopedEnv>(name, value.c_str()));
  EXPECT_EXIT(fetch_an_inflating_answer(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("Response body exceeds the bound of 1048576 bytes (GET http://127.0.0.1:"));
}

// ---- threads

TEST_F(CurlHttpClientTest, OneClientServesSeveralThreads) {
  constexpr int threads = 4;
  constexpr int per_thread = 8;
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        std::string n = fmt::format("{}-{}", t, i);
        Response response = client_.send({.url = build_url(server_.url(""), {"echo"}, {{"n", n}})});
        if (response.status == 200 && response.body == n) ++good;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(good, threads * per_thread);
}

}  // namespace
}  // namespace rirorer::http
