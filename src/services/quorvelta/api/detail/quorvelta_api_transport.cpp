/*
 * Builds requests to the platform and sends them with retries. The constructor fixes tokens,
 * headers, time-outs and sleepers, while a base address not given in the options is looked up
 * again at each use. A caller takes a URL from task_url or a base, picks owed_waits or work_waits,
 * and hands both to send, which returns the response whatever its status. send_ai_interaction sits
 * on top of these and turns its outcome into a log line.
 */
#include "services/quorvelta/api/detail/quorvelta_api_transport.hpp"

#include "support/core/errors.hpp"

#include <exception>

#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/env_variables.hpp"
#include "utils/http_retry_utils.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

// The client's logger: the transport's lines belong to the client's operations.
constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_api_service"> quorvelta_api_transport_logger{};

http::Headers auth_headers(const std::string& token) {
  return {{"auth-token", token}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

}  // namespace

// The header sets are built from the token members because the parameters have already been moved
// from. This relies on the class declaring the tokens before the headers, since members are
// initialized in declaration order.
ApiTransport::ApiTransport(std::string rirorer_auth_token, std::string suite_auth_token, std::string suite_id,
                           ApiServiceOptions options)
    : rirorer_auth_token_(std::move(rirorer_auth_token)),
      suite_auth_token_(std::move(suite_auth_token)),
      suite_id_(std::move(suite_id)),
      suite_auth_headers_(auth_headers(suite_auth_token_)),
      rirorer_auth_headers_(auth_headers(rirorer_auth_token_)),
      client_(std::move(options.http_client)),
      sleeper_(std::move(options.sleeper)),
      work_sleeper_(std::move(options.work_sleeper)),
      // The process-wide clock is never destroyed: not owned.
      clock_(options.clock ? std::move(options.clock)
                           : std::shared_ptr<const core::Clock>(&core::system_clock(), [](auto*) {})),
      base_endpoint_api_(std::move(options.base_endpoint_api)),
      base_endpoint_api_2_(std::move(options.base_endpoint_api_2)),
      kettro_base_url_(std::move(options.kettro_base_url)),
      connect_timeout_(options.connect_timeout),
      read_timeout_(options.read_timeout) {
  // send dereferences the client without a test, so a null one has to be stopped here.
  if (!client_) throw core::InvalidValueError("The platform client needs an HTTP client");
}

std::string ApiTransport::api() const {
  // A base from the options wins over the environment even when it is an empty string, because
  // only its presence is tested.
  return base_endpoint_api_ ? *base_endpoint_api_ : utils::get_quorvelta_base_endpoint_api().value_or("");
}

std::string ApiTransport::api_2() const {
  return base_endpoint_api_2_ ? *base_endpoint_api_2_ : utils::get_quorvelta_base_endpoint_api_2().value_or("");
}

std::string ApiTransport::kettro() const {
  return kettro_base_url_ ? *kettro_base_url_ : utils::get_quorvelta_kettro_base_url().value_or("");
}

std::string ApiTransport::task_url(const std::string& task_id, std::initializer_list<std::string> rest) const {
  // An empty id would name the collection, or another operation, instead.
  if (task_id.empty()) throw core::InvalidValueError("A request about a task needs the task's id");
  // The id is a segment of its own: "42" with "ai-interactions" gives
  // /api/v1/rirorer/tasks/42/ai-interactions, and a slash inside an id is encoded instead of
  // adding a path level.
  std::vector<std::string> segments{"api", "v1", "rirorer", "tasks", task_id};
  segments.insert(segments.end(), rest);
  return http::build_url(api_2(), segments);
}

http::Response ApiTransport::send(const std::string& method, const std::string& url, const RequestOptions& options,
                                  core::Sleeper& waits) const {
  http::Request request;
  request.method = method;
  request.url = url;
  request.headers = options.headers;
  if (options.json) request.set_json(*options.json);
  // The two time-outs are replaced as a pair and bound one attempt, not the call. With ten
  // attempts the nine waits alone can add 1+2+4+8+16+32+60+60+60 = 243 s.
  auto [connect, read] = options.timeout.value_or(std::pair{connect_timeout_, read_timeout_});
  request.connect_timeout = connect;
  request.read_timeout = read;
  return utils::retry_on_failure(waits, API_REQUEST_ATTEMPTS, API_RETRY_BASE_DELAY_SECONDS,
                                 API_RETRY_MAX_DELAY_SECONDS, API_RETRY_BACKOFF_FACTOR)
      .call([&] { return client_->send(request); });
}

// The reference may point to a sleeper this transport holds, so the transport must stay alive
// while it is used.
core::Sleeper& ApiTransport::owed_waits() const { return sleeper_ ? *sleeper_ : core::real_sleeper(); }

core::Sleeper& ApiTransport::work_waits() const { return work_sleeper_ ? *work_sleeper_ : owed_waits(); }

void ApiTransport::send_ai_interaction(const std::string& rirorer_task_id,
                                       const data::RiroRerLogAiInteractionRequest& record,
                                       core::Sleeper& waits) const {
  // The URL is built inside the try as well, so an empty task id ends as a log line and does not
  // escape into the sender's thread.
  try {
    http::Response response =
        send("POST", task_url(rirorer_task_id, {"ai-interactions"}), {rirorer_auth_headers_, record.to_dict(), std::nullopt}, waits);
    // Only 200 counts as sent; a 201 or 204 would be logged as an error.
    if (response.status == 200)
      quorvelta_api_transport_logger().debug("AI interaction log sent for task {}", rirorer_task_id);
    else
      quorvelta_api_transport_logger().error("log_ai_interaction failed for task {}: status={} body={}",
                                             rirorer_task_id, response.status, response.body);
  } catch (const std::exception& error) {
    // The exception a wait throws once the sender has given up derives from std::exception, so an
    // abandoned record is logged here like a failed one.
    quorvelta_api_transport_logger().exception("log_ai_interaction failed for task {}: {}", rirorer_task_id,
                                               error.what());
  } catch (...) {
    quorvelta_api_transport_logger().exception("log_ai_interaction failed for task {}: unknown error", rirorer_task_id);
  }
}

}  // namespace rirorer::services::quorvelta
