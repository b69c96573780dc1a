#pragma once
// The request layer of the real platform client: not for the client's
// callers, only for QuorveltaApiServiceImpl and the tests that look below it.
//
//   ApiTransport transport(rirorer_token, suite_token, suite_id, options);
//   http::Response reply =
//       transport.send("GET", url, {headers, std::nullopt, std::nullopt}, transport.work_waits());
//
//   send                retried (ten attempts, waits of 1, 2, 4 ... 60 s) on
//                       transient statuses and transport failures; the last
//                       answer whatever its status; the last transport
//                       failure rethrown. The waits are the call's own:
//                       owed_waits() for what a stop still owes,
//                       work_waits() for the rest; what a wait throws ends
//                       the request there, unchanged
//   send_ai_interaction one AI-interaction record now, on the calling
//                       thread; every failure logged, none thrown
//
// Nothing in it changes after construction: one transport serves any number
// of threads, and the AI-interaction sender keeps its own share of it.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "data/rirorer_log_ai_interaction_request.hpp"
#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_map.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::services::quorvelta {

// The named options of one request.
struct RequestOptions {
  http::Headers headers;
  std::optional<core::Json> json;  // sent as the JSON body when present
  // Connect and read time-outs of each attempt; absent: the transport's
  // (30 s and 60 s unless the options say otherwise).
  std::optional<std::pair<core::Seconds, core::Seconds>> timeout;
};

class ApiTransport {
 public:
  // Stores the values and builds the two header sets; checks and sends nothing.
  ApiTransport(std::string rirorer_auth_token, std::string suite_auth_token, std::string suite_id,
               ApiServiceOptions options);

  const std::string& rirorer_auth_token() const { return rirorer_auth_token_; }
  const std::string& suite_auth_token() const { return suite_auth_token_; }
  const std::string& suite_id() const { return suite_id_; }
  const http::Headers& suite_auth_headers() const { return suite_auth_headers_; }
  const http::Headers& rirorer_auth_headers() const { return rirorer_auth_headers_; }
  const core::Clock& clock() const { return *clock_; }
  // The waits between retries the options named for what a stop still
  // owes; null: real waits.
  const std::shared_ptr<core::Sleeper>& sleeper() const { return sleeper_; }
  // The waits of what a stop still owes (the task's report, the phase's
  // lines and status): the options' sleeper, or real waits.
  core::Sleeper& owed_waits() const;
  // The waits of every other request, made for the task's work: the
  // options' work sleeper, or else owed_waits().
  core::Sleeper& work_waits() const;

  // The bases are read anew for every request, so a changed setting takes
  // effect at the next one.
  std::string api() const;
  std::string api_2() const;
  std::string kettro() const;
  // <api_2>/api/v1/rirorer/tasks/<id>/<rest...>, each segment
  // percent-encoded. The last successful run names the suite in place of a
  // task. An empty id raises core::InvalidValueError: no request ever names
  // the collection in place of its task.
  std::string task_url(const std::string& task_id, std::initializer_list<std::string> rest = {}) const;

  // One request, its retry waits going through `waits`.
  http::Response send(const std::string& method, const std::string& url, const RequestOptions& options,
                      core::Sleeper& waits) const;

  void send_ai_interaction(const std::string& rirorer_task_id, const data::RiroRerLogAiInteractionRequest& record,
                           core::Sleeper& waits) const;

 private:
  std::string rirorer_auth_token_;
  std::string suite_auth_token_;
  std::string suite_id_;
  http::Headers suite_auth_headers_;
  http::Headers rirorer_auth_headers_;
  std::shared_ptr<http::HttpClient> client_;
  std::shared_ptr<core::Sleeper> sleeper_;
  std::shared_ptr<core::Sleeper> work_sleeper_;
  std::shared_ptr<const core::Clock> clock_;
  std::optional<std::string> base_endpoint_api_;
  std::optional<std::string> base_endpoint_api_2_;
  std::optional<std::string> kettro_base_url_;
  core::Seconds connect_timeout_;
  core::Seconds read_timeout_;
};

}  // namespace rirorer::services::quorvelta
