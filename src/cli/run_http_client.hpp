#pragma once
// The process's one HTTP client: the composition root builds it, and every
// service (through its factory), node and download (through the task's
// collaborators) sends over it.
#include <memory>

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::cli {

// The libcurl client, built at the first call and the same object on every
// later one. It keeps nothing between requests, so all threads share it.
std::shared_ptr<http::HttpClient> run_http_client();

}  // namespace rirorer::cli
