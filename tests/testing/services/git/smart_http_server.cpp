#include "testing/services/git/smart_http_server.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "support/process/process.hpp"

namespace rirorer::testing {

namespace {

// Resolved before any test puts a stand-in git first on PATH.
const std::string& smart_http_real_git() {
  static const std::string path = process::find_program("git").value_or("/usr/bin/git");
  return path;
}
[[maybe_unused]] const std::string& smart_http_git_at_start = smart_http_real_git();

// The folder of git's helper programs, http-backend among them.
std::string smart_http_exec_path() {
  auto result = process::run({.argv = {smart_http_real_git(), "--exec-path"}}, std::chrono::seconds(30));
  std::string text = result.stdout_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string smart_http_base64(const std::string& text) {
  std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

// The text a base64 block stands for ("" when it is none).
std::string smart_http_unbase64(const std::string& text) {
  std::vector<unsigned char> out(3 * (text.size() / 4) + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  return n < 0 ? std::string() : std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

bool holds_token(const std::string& value, const std::string& token) {
  if (value.find(token) != std::string::npos) return true;
  constexpr std::string_view kBasic = "basic ";
  if (value.size() <= kBasic.size()) return false;
  std::string scheme = value.substr(0, kBasic.size());
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == kBasic && smart_http_unbase64(value.substr(kBasic.size())).find(token) != std::string::npos;
}

}  // namespace

struct SmartHttpServer::Impl {
  std::string root;
  std::string expected;
  std::string backend = smart_http_exec_path() + "/git-http-backend";
  httplib::Server server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> authorizations;
  std::vector<RecordedRequest> requests;
  bool asks_after_discovery = false;
  std::function<void(const RecordedRequest&)> hook;
  bool open = false;

  void serve(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    std::function<void(const RecordedRequest&)> on_request;
    {
      std::lock_guard lock(mutex);
      authorizations.push_back(auth);
      requests.push_back(record_of(req));
      on_request = hook;
    }
    if (on_request) on_request(record_of(req));
    const bool discovery = req.method == "GET" && req.path.ends_with("/info/refs");
    if (!open && auth != expected && !(asks_after_discovery && discovery)) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"git\"");
      return;
    }
    const auto query = req.target.find('?');
    std::map<std::string, std::string> env = {
        {"GIT_PROJECT_ROOT", root},
        {"GIT_HTTP_EXPORT_ALL", "1"},
        {"REQUEST_METHOD", req.method},
        {"PATH_INFO", req.path},
        {"QUERY_STRING", query == std::string::npos ? "" : req.target.substr(query + 1)},
        {"CONTENT_TYPE", req.get_header_value("Content-Type")},
        {"CONTENT_LENGTH", std::to_string(req.body.size())},
        {"REMOTE_USER", "git"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"GIT_PROTOCOL", req.get_header_value("Git-Protocol")},
        {"HTTP_CONTENT_ENCODING", req.get_header_value("Content-Encoding")},
    };
    auto result = process::run({.argv = {backend}, .env = env, .stdin_mode = process::StdinMode::Text,
                                .stdin_text = req.body},
                               std::chrono::seconds(60));
    const std::string& out = result.stdout_text;
    auto split = out.find("\r\n\r\n");
    std::size_t body_at = split == std::string::npos ? 0 : split + 4;
    if (split == std::string::npos) {
      split = out.find("\n\n");
      body_at = split == std::string::npos ? out.size() : split + 2;
    }
    std::istringstream head(out.substr(0, split == std::string::npos ? out.size() : split));
    std::string line, content_type = "application/octet-stream";
    res.status = 200;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "Status") res.status = std::stoi(value);
      else if (name == "Content-Type") content_type = value;
      else res.set_header(name.c_str(), value);
    }
    res.set_content(out.substr(body_at), content_type.c_str());
  }
};

SmartHttpServer::SmartHttpServer(std::string root, std::string token, std::string user, bool asks_after_discovery)
    : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  impl_->asks_after_discovery = asks_after_discovery;
  impl_->open = token.empty();
  impl_->expected = "Basic " + smart_http_base64(user + ":" + token);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::yield();
}

SmartHttpServer::~SmartHttpServer() {
  impl_->server.stop();
  impl_->thread.join();
}

std::string SmartHttpServer::url(const std::string& name) const {
  return fmt::format("http://127.0.0.1:{}/{}", impl_->port, name);
}

std::string SmartHttpServer::origin() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

std::vector<std::string> SmartHttpServer::authorizations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->authorizations;
}

std::vector<RecordedRequest> SmartHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void SmartHttpServer::on_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->hook = std::move(hook);
}

void redirect_repository(FakePlatform& remote, const std::string& path, const std::string& target_origin) {
  remote.on("GET", "/" + path + "/info/refs", [target_origin](const RecordedRequest& request) {
    FakeReply moved = FakeReply::status_only(302);
    moved.headers = {{"Location", target_origin + request.target}};
    return moved;
  });
}

std::vector<std::string> requests_carrying(const std::vector<RecordedRequest>& requests, const std::string& token) {
  std::vector<std::string> carrying;
  for (const RecordedRequest& request : requests) {
    bool holds = holds_token(request.target, token);
    for (const auto& [name, value] : request.headers) holds = holds || holds_token(value, token);
    if (holds) carrying.push_back(request.method + " " + request.target);
  }
  return carrying;
}

}  // namespace rirorer::testing
