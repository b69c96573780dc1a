#pragma once
// The one GET both application runners send to ask whether the application
// answers: the answer's status, or the text of the HTTP client's failure
// (refused or reset connection, unknown host, time-out, malformed address).
// Other errors pass through.
#include <optional>
#include <string>

#include "support/core/clock.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::helper::app_runner {

struct ProbeAnswer {
  std::optional<long> status;  // absent: the request failed
  std::string failure;         // the failure's text
};

// `timeout` bounds the connection and the whole exchange.
ProbeAnswer probe_address(http::HttpClient& client, const std::string& url, core::Seconds timeout);

}  // namespace rirorer::helper::app_runner
