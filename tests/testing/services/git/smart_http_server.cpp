#include "testing/services/git/smart_http_server.hpp"

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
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

  void serve(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    {
      std::lock_guard lock(mutex);
      authorizations.push_back(auth);
    }
    if (auth != expected) {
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

SmartHttpServer::SmartHttpServer(std::string root, std::string token, std::string user)
    : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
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

std::vector<std::string> SmartHttpServer::authorizations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->authorizations;
}

}  // namespace rirorer::testing
