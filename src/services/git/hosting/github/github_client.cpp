#include "services/git/hosting/github/github_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "services/git/hosting/github/link_header.hpp"
#include "support/core/ascii.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/http/http_client.hpp"
#include "support/http/url.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

constexpr const char* USER_AGENT = "rirorer";

// The messages GitHub puts in an error answer: "message", then the
// "message" of each entry of "errors" (entries may also be plain texts).
std::string failure_text(const http::Response& response) {
  std::string text = std::to_string(response.status);
  core::Json body;
  try {
    body = core::parse_json(response.body);
  } catch (const core::Json::exception&) {
    return text;  // not JSON (a proxy's page, say): the status alone
  }
  if (!body.is_object()) return text;
  if (auto it = body.find("message"); it != body.end() && it->is_string()) text += " " + it->get<std::string>();
  std::string details;
  if (auto it = body.find("errors"); it != body.end() && it->is_array()) {
    for (const core::Json& entry : *it) {
      std::string message;
      if (entry.is_string()) message = entry.get<std::string>();
      else if (entry.is_object() && entry.contains("message") && entry["message"].is_string())
        message = entry["message"].get<std::string>();
      if (message.empty()) continue;
      details += (details.empty() ? "" : "; ") + message;
    }
  }
  if (!details.empty()) text += ": " + details;
  return text;
}

// The answer's Link fields as one value: fields of one name sent apart
// read as their values joined by commas.
std::optional<std::string> link_fields(const http::Response& response) {
  std::optional<std::string> joined;
  for (const auto& [name, value] : response.headers) {
    if (core::ascii_lower(name) != "link") continue;
    if (joined) joined->append(", ").append(value);
    else joined = value;
  }
  return joined;
}

core::Json parse_body(const std::string& body) {
  if (body.empty()) return nullptr;
  return core::parse_json(body);
}

}  // namespace

std::string github_api_base_url() {
  const char* value = std::getenv(std::string(GITHUB_API_URL_ENV).c_str());
  return value && *value ? std::string(value) : std::string(DEFAULT_GITHUB_API_URL);
}

struct GithubClient::Answer {
  core::Json body;
  std::optional<std::string> links;  // the Link header, read only for a list
};

GithubClient::GithubClient(std::shared_ptr<http::HttpClient> http_client, std::string base_url, std::string token)
    : http_client_(std::move(http_client)), base_url_(std::move(base_url)), token_(std::move(token)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  utils::register_secret(token_);
}

GithubClient::Answer GithubClient::send(const std::string& method, const std::string& url,
                                        const core::Json* body) const {
  http::Request request;
  request.method = method;
  request.url = url;
  request.headers = {{"Authorization", "token " + token_},
                     {"Accept", "application/vnd.github+json"},
                     {"User-Agent", USER_AGENT}};
  if (body) request.set_json(*body);
  const http::Response response = http_client_->send(request);
  if (response.status < 200 || response.status >= 300) throw GithubApiError(response.status, failure_text(response));
  try {
    return Answer{parse_body(response.body), link_fields(response)};
  } catch (const core::Json::exception& e) {
    throw core::InvalidValueError("GitHub answered " + method + " with a body that is not JSON: " + e.what());
  }
}

core::Json GithubClient::get(const std::string& path) const { return send("GET", base_url_ + path, nullptr).body; }

void GithubClient::for_each(const std::string& path, const std::function<bool(const core::Json&)>& visit,
                            std::size_t max_pages) const {
  std::optional<std::string> url = base_url_ + path;
  for (std::size_t pages = 0; url; ++pages) {
    if (pages == max_pages)
      throw core::InvalidValueError("GitHub's list " + path + " goes on past " + std::to_string(max_pages) +
                                    " pages, the most read of one list; " + api_root_note());
    Answer page = send("GET", *url, nullptr);
    if (!page.body.is_array())
      throw core::InvalidValueError("GitHub answered a list request with " + std::string(page.body.type_name()));
    // A page without elements ends the list, whatever it links to.
    if (page.body.empty()) return;
    for (const core::Json& element : page.body)
      if (!visit(element)) return;
    url = next_link(path, page.links);
    if (url) check_origin(path, *url);
  }
}

// The target of the first link of the header whose relation types hold
// "next". A header that cannot be read fails the list: what it links to is
// not known, so the elements read so far may not be the whole list.
std::optional<std::string> GithubClient::next_link(const std::string& path,
                                                   const std::optional<std::string>& header) const {
  if (!header) return std::nullopt;
  std::vector<HeaderLink> links;
  try {
    links = parse_link_header(*header);
  } catch (const core::InvalidValueError& e) {
    throw core::InvalidValueError("GitHub's list " + path + " cannot be followed to its end: " + e.what() + "; " +
                                  api_root_note());
  }
  for (const HeaderLink& link : links)
    if (std::find(link.relations.begin(), link.relations.end(), "next") != link.relations.end()) return link.target;
  return std::nullopt;
}

// What a cut list's error says of where the list was asked: the API root
// and the variable that sets it.
std::string GithubClient::api_root_note() const {
  return "the API root is " + http::redact_url(base_url_) + " (" + std::string(GITHUB_API_URL_ENV) + ")";
}

// A next page is asked only of the API root's origin, which the token is for.
void GithubClient::check_origin(const std::string& path, const std::string& next) const {
  const std::optional<std::string> origin = http::url_origin(next);
  if (origin && origin == http::url_origin(base_url_)) return;
  throw core::InvalidValueError("GitHub's list " + path + " links its next page to " +
                                (origin ? *origin : "'" + http::redact_url(next) + "', not an http URL") +
                                ", off the origin of the API root, and is not followed; " + api_root_note());
}

std::vector<core::Json> GithubClient::get_all(const std::string& path, std::size_t max_pages) const {
  std::vector<core::Json> elements;
  for_each(
      path,
      [&](const core::Json& element) {
        elements.push_back(element);
        return true;
      },
      max_pages);
  return elements;
}

core::Json GithubClient::post(const std::string& path, const core::Json& body) const {
  return send("POST", base_url_ + path, &body).body;
}

core::Json GithubClient::patch(const std::string& path, const core::Json& body) const {
  return send("PATCH", base_url_ + path, &body).body;
}

void GithubClient::remove(const std::string& path) const { send("DELETE", base_url_ + path, nullptr); }

}  // namespace rirorer::services::git
