#include "support/http/curl_http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "support/core/errors.hpp"
#include "support/http/detail/curl_url_handle.hpp"
#include "support/http/errors.hpp"
#include "support/http/url.hpp"

namespace rirorer::http {

namespace {

using SteadyClock = std::chrono::steady_clock;

// libcurl's global set-up is not to be repeated or raced; once per process,
// before the first transfer of any thread.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) throw RequestError(fmt::format("Could not initialise libcurl: {}", curl_easy_strerror(rc)));
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Removes the transfer from the multi handle before either handle is freed.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

void validate(const Request& request) {
  if (!is_token(request.method)) throw core::InvalidValueError(fmt::format("Invalid HTTP method '{}'", request.method));
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) throw core::InvalidValueError(fmt::format("Invalid HTTP header name '{}'", name));
    // The value itself is not shown: header values are often credentials.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw core::InvalidValueError(fmt::format("Invalid character in the value of HTTP header '{}'", name));
  }
}

// Parses the URL without guessing a scheme, so that a URL lacking one fails
// here instead of being sent somewhere as plain http.
void check_url(const std::string& url, const std::string& where) {
  if (url.find('\0') != std::string::npos) throw RequestError(fmt::format("Invalid URL: NUL character ({})", where));
  detail::CurlUrlHandle handle(curl_url());
  if (!handle) throw RequestError(fmt::format("Out of memory ({})", where));
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) throw RequestError(fmt::format("Invalid URL: {} ({})", curl_url_strerror(rc), where));
}

// Removes "user:password@" from every URL written in `text`: some libcurl
// texts quote the proxy setting, which may carry credentials.
std::string strip_userinfo(std::string text) {
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    std::size_t start = at + 3;
    std::size_t end = std::min(text.find_first_of("/?#'\" \t\r\n", start), text.size());
    std::size_t sign = std::string_view(text).substr(start, end - start).rfind('@');
    if (sign != std::string_view::npos) text.erase(start, sign + 1);
  }
  return text;
}

// Longer limits than this are no limit in practice; capping keeps the
// conversions below in range.
constexpr double kLongestLimitSeconds = 1e9;

long to_milliseconds(core::Seconds duration) {
  double ms = std::ceil(std::min(duration.count(), kLongestLimitSeconds) * 1000.0);
  return std::max(1L, static_cast<long>(ms));
}

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
  CURL* easy = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  // The most of the body, as decoded, that the answer may bring, kept or
  // handed on; `body_bytes` have come so far.
  std::size_t max_body_bytes = 0;
  std::size_t body_bytes = 0;
  bool too_large = false;
  Response response;
  bool status_known = false;  // of the answer whose body is arriving
  bool to_handler = false;    // that body goes to on_chunk
  bool stopped = false;       // on_chunk asked to stop
  std::exception_ptr handler_error;
  bool connected = false;
  SteadyClock::time_point last_activity = SteadyClock::now();
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  t.last_activity = SteadyClock::now();
  std::string_view line = trim(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {
    // A new answer begins; an interim 1xx or a followed redirect came before.
    t.response.headers.clear();
    t.response.body.clear();
    t.body_bytes = 0;
    t.status_known = false;
  } else if (line.empty()) {
    // end of a header block
  } else if (length > 0 && (data[0] == ' ' || data[0] == '\t') && !t.response.headers.empty()) {
    t.response.headers.back().second += ' ';
    t.response.headers.back().second += line;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (length == 0) return 0;
  if (!t.status_known) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.to_handler = t.on_chunk != nullptr && status >= 200 && status < 300;
    t.status_known = true;
  }
  // Counted after decoding: that is what is kept, and what a small
  // compressed answer can make huge. A short count makes libcurl stop.
  if (length > t.max_body_bytes - t.body_bytes) {
    t.too_large = true;
    return 0;
  }
  t.body_bytes += length;
  if (t.to_handler) {
    try {
      if (!(*t.on_chunk)(std::string_view(data, length))) {
        t.stopped = true;
        return 0;
      }
    } catch (...) {
      t.handler_error = std::current_exception();
      return 0;
    }
  } else {
    t.response.body.append(data, length);
  }
  // After the handler: time spent handling a piece is not a stall of the peer.
  t.last_activity = SteadyClock::now();
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& t = *static_cast<Transfer*>(user);
  if (downloaded != t.downloaded || uploaded != t.uploaded) {
    t.downloaded = downloaded;
    t.uploaded = uploaded;
    t.last_activity = SteadyClock::now();
  }
  return 0;
}

// Called once the connection is up (after any TLS handshake), right before
// the request goes out: from here on the read time-out applies.
int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.last_activity = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

template <typename T>
void set(CURL* easy, CURLoption option, T value, const std::string& where) {
  CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc != CURLE_OK) throw RequestError(fmt::format("{} ({})", curl_easy_strerror(rc), where));
}

// The request's header lines, with the ones libcurl would otherwise add
// on its own turned off: it would wait for "100 Continue" before larger
// bodies and label bodies as form data.
std::unique_ptr<curl_slist, SlistDeleter> header_lines(const Request& request, const std::string& where) {
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto add_header = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(header_list.get(), line.c_str());
    if (!head) throw RequestError(fmt::format("Out of memory ({})", where));
    if (!header_list) header_list.reset(head);
  };
  for (const auto& [name, value] : request.headers) add_header(value.empty() ? name + ";" : name + ": " + value);
  if (!find_header(request.headers, "Expect")) add_header("Expect:");
  const bool posts_fields = request.method != "HEAD" && (request.body || request.method == "POST");
  if (posts_fields && !find_header(request.headers, "Content-Type")) add_header("Content-Type:");
  return header_list;
}

// Target, limits, headers and the callbacks that fill `t`.
void configure_transfer(CURL* h, const Request& request, curl_slist* headers, char* errors, Transfer& t,
                        const std::string& where) {
  set(h, CURLOPT_URL, request.url.c_str(), where);
  set(h, CURLOPT_NOSIGNAL, 1L, where);
  set(h, CURLOPT_PROTOCOLS_STR, "http,https", where);
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", where);
  set(h, CURLOPT_ERRORBUFFER, errors, where);
  set(h, CURLOPT_HTTPHEADER, headers, where);
  set(h, CURLOPT_USERAGENT, "rirorer/" RIRORER_VERSION, where);
  set(h, CURLOPT_ACCEPT_ENCODING, "", where);
  if (request.connect_timeout.count() > 0)
    set(h, CURLOPT_CONNECTTIMEOUT_MS, to_milliseconds(request.connect_timeout), where);
  if (request.total_timeout && request.total_timeout->count() > 0)
    set(h, CURLOPT_TIMEOUT_MS, to_milliseconds(*request.total_timeout), where);
  set(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L, where);
  set(h, CURLOPT_MAXREDIRS, request.max_redirects, where);
  set(h, CURLOPT_HEADERFUNCTION, &on_header, where);
  set(h, CURLOPT_HEADERDATA, &t, where);
  set(h, CURLOPT_WRITEFUNCTION, &on_write, where);
  set(h, CURLOPT_WRITEDATA, &t, where);
  set(h, CURLOPT_NOPROGRESS, 0L, where);
  set(h, CURLOPT_XFERINFOFUNCTION, &on_progress, where);
  set(h, CURLOPT_XFERINFODATA, &t, where);
  set(h, CURLOPT_PREREQFUNCTION, &on_connected, where);
  set(h, CURLOPT_PREREQDATA, &t, where);
}

// The method and the body it sends.
void set_method(CURL* h, const Request& request, const std::string& where) {
  const std::string& method = request.method;
  if (method == "HEAD") {
    set(h, CURLOPT_NOBODY, 1L, where);
  } else if (request.body) {
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()), where);
    set(h, CURLOPT_POSTFIELDS, request.body->data(), where);
    if (method != "POST") set(h, CURLOPT_CUSTOMREQUEST, method.c_str(), where);
  } else if (method == "GET") {
    set(h, CURLOPT_HTTPGET, 1L, where);
  } else if (method == "POST") {
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0), where);
    set(h, CURLOPT_POSTFIELDS, "", where);
  } else {
    set(h, CURLOPT_CUSTOMREQUEST, method.c_str(), where);
  }
}

// Runs the transfer to its end; false when the peer, once connected, sent
// nothing for the request's read time-out. Driven through a multi handle so
// that stalls are seen with sub-second precision (libcurl's own low-speed
// limit counts in whole seconds).
bool run_until_done_or_stalled(CURLM* multi, const Transfer& t, const Request& request, const std::string& where) {
  const bool watch_stalls = request.read_timeout.count() > 0 && request.read_timeout.count() < kLongestLimitSeconds;
  const auto read_timeout =
      watch_stalls ? std::chrono::duration_cast<SteadyClock::duration>(request.read_timeout) : SteadyClock::duration{};
  while (true) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
      throw RequestError(fmt::format("{} ({})", curl_multi_strerror(mc), where));
    if (running == 0) return true;
    long wait_ms = 1000;
    if (watch_stalls && t.connected) {
      auto idle = SteadyClock::now() - t.last_activity;
      if (idle >= read_timeout) return false;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(read_timeout - idle).count();
      wait_ms = std::clamp(static_cast<long>(left), 1L, wait_ms);
    }
    if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr); mc != CURLM_OK)
      throw RequestError(fmt::format("{} ({})", curl_multi_strerror(mc), where));
  }
}

// libcurl's result of the finished transfer `h`.
CURLcode transfer_result(CURLM* multi, CURL* h) {
  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
  return result;
}

// The failed transfer as the error kind callers tell apart.
[[noreturn]] void throw_transfer_error(CURLcode result, const char* errors, const Transfer& t,
                                       const std::string& where) {
  std::string text(trim(errors[0] != '\0' ? std::string_view(errors) : std::string_view(curl_easy_strerror(result))));
  std::string message = fmt::format("{} ({})", strip_userinfo(std::move(text)), where);
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      throw ConnectError(message);
    case CURLE_OPERATION_TIMEDOUT:
      if (t.connected) throw ReadTimeout(message);
      throw ConnectTimeout(message);
    default:
      throw RequestError(message);
  }
}

Response perform(const Request& request, const ChunkHandler* on_chunk, std::size_t max_body_bytes) {
  global_init();
  validate(request);
  const std::string where = fmt::format("{} {}", request.method, redact_url(request.url));
  check_url(request.url, where);
  const auto headers = header_lines(request, where);

  char errors[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw RequestError(fmt::format("Could not create a transfer ({})", where));
  CURL* h = easy.get();
  Transfer t;
  t.easy = h;
  t.on_chunk = on_chunk;
  t.max_body_bytes = max_body_bytes;
  configure_transfer(h, request, headers.get(), errors, t, where);
  set_method(h, request, where);

  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw RequestError(fmt::format("Could not create a transfer ({})", where));
  if (CURLMcode mc = curl_multi_add_handle(multi.get(), h); mc != CURLM_OK)
    throw RequestError(fmt::format("{} ({})", curl_multi_strerror(mc), where));
  Attached attached{multi.get(), h};

  const bool finished = run_until_done_or_stalled(multi.get(), t, request, where);
  if (t.handler_error) std::rethrow_exception(t.handler_error);
  if (t.too_large)
    throw ResponseTooLarge(fmt::format("Response body exceeds the bound of {} bytes ({})", max_body_bytes, where));
  if (!finished)
    throw ReadTimeout(
        fmt::format("Read timed out: no data for {:g} seconds ({})", request.read_timeout.count(), where));

  const CURLcode result = transfer_result(multi.get(), h);
  if (result == CURLE_OK || (t.stopped && result == CURLE_WRITE_ERROR)) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }
  throw_transfer_error(result, errors, t, where);
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::size_t max_body_bytes) : max_body_bytes_(max_body_bytes) { global_init(); }

Response CurlHttpClient::send(const Request& request) { return perform(request, nullptr, max_body_bytes_); }

Response CurlHttpClient::send_streaming(const Request& request, const ChunkHandler& on_chunk) {
  return perform(request, &on_chunk, max_body_bytes_);
}

}  // namespace rirorer::http
