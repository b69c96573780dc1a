/*
 * Turns each operation on the platform's API into an HTTP exchange: an address, a header set, a
 * JSON body where one is needed, and the waits its retries use. The shared transport sends it and
 * the method judges the status; a failed one mostly gives false, no value or an empty list after a
 * log line, while get_status and a claim answered with 401 or 403 throw. A task runs from the
 * claim through its phases, where update_phase and update_logs need the id that create_phase
 * returned, to a finish or a refusal. AI-interaction records take another way: they are queued to
 * a sender guarded by sender_mutex_.
 */
#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"

#include <ctime>
#include <exception>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "services/quorvelta/api/ai_interaction_sender.hpp"
#include "services/quorvelta/api/detail/quorvelta_api_transport.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext_json.hpp"
#include "support/http/errors.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/env_variables.hpp"
#include "utils/http_retry_utils.hpp"
#include "utils/log_utils.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_api_service"> quorvelta_api_service_impl_logger{};

// The failures of a request itself (the transport's, after its retries):
// the kinds the retry repeats.
bool is_request_failure(const std::exception& error) { return utils::is_retryable_exception(error); }

// What the calls that log their failures count as a failed request: those
// of the request itself, and a reply that came but cannot be read, whether
// its body is no JSON (turned into a request failure where it is parsed) or
// longer than the HTTP client's bound.
bool is_logged_failure(const std::exception& error) {
  // The cast is made on a pointer, so an error of another type gives null, and with it false,
  // instead of a second exception. Callers rethrow whatever gives false here.
  return is_request_failure(error) || dynamic_cast<const http::ResponseTooLarge*>(&error) != nullptr;
}

// A reply's JSON as debug logs show it: replies carry tasks, whose access
// tokens and stored values must not reach the log in clear.
void log_response_json(const core::Json& body) {
  // The level is tested first because the arguments are evaluated before debug() could drop the
  // message: masking and rendering a whole reply would be paid for on every call.
  if (quorvelta_api_service_impl_logger().is_enabled_for(logging::DEBUG))
    quorvelta_api_service_impl_logger().debug("Response JSON: {}", core::py_repr(utils::mask_secret_fields(body)));
}

// Only logs; what follows is the caller's choice, such as an empty list in
// generate_test_cases_sample, no value in get_rirorer_task, or an exception for some statuses of a
// claim.
void log_failed_status(const http::Response& response) {
  quorvelta_api_service_impl_logger().error("Request failed with status code: {}", response.status);
  quorvelta_api_service_impl_logger().error("Response: {}", response.body);
}

// The reply's payload, its member "data".
const core::Json& data_member(const core::Json& body) {
  // The two failures stay apart: a reply that is a list or a text gives InvalidValueError, an
  // object without the member gives KeyError.
  if (!body.is_object()) throw core::InvalidValueError("The response JSON is not an object");
  auto it = body.find("data");
  if (it == body.end()) throw core::KeyError("'data'");
  // The reference points into `body`, so callers keep the parsed reply in a local variable while
  // they use the payload. A member holding null is returned like any other; checking its kind is
  // left to the caller.
  return *it;
}


// The id of the task a claim's answer hands over, or what the answer lacks.
// A number is taken as its decimal text (12345 -> "12345"): the platform
// holds the task as claimed, so it must get its outcome by that id.
std::variant<std::string, std::string_view> claimed_task_id(const core::Json& body) {
  // The variant tells the outcomes apart by type: std::string is the id, std::string_view the
  // reason there is none. The reasons are string literals, so the views stay valid after the
  // return. The order of the checks matters, since each one makes the next access valid:
  // body["data"] is read only once the member is known to exist.
  if (!body.is_object() || !body.contains("data")) return std::string_view("no member 'data'");
  const core::Json& task = body["data"];
  if (!task.is_object()) return std::string_view("'data' is not a task record");
  const auto id = task.find("id");
  if (id == task.end() || id->is_null()) return std::string_view("the task has no 'id'");
  // For a number, dump() gives the bare digits. A text must not take this way, as dump() would put
  // quotes around it.
  if (id->is_number()) return id->dump();
  // What is left here and is no text, such as true or a list, cannot serve as an id.
  if (!id->is_string()) return std::string_view("the task's 'id' is not a text");
  if (id->get_ref<const std::string&>().empty()) return std::string_view("the task's 'id' is empty");
  return id->get<std::string>();
}

// datetime.now().isoformat(): local time, microseconds only when not zero, no offset.
std::string local_isoformat(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // A time of 1700000000.25 s is 1700000000250000 microseconds, split below into 1700000000 s and
  // 250000 us, which ends the text with ".250000".
  auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
  // floor rounds down also before the epoch, so the rest is always 0 to 999999: -0.25 s becomes -1
  // s and 750000 us, where plain truncation would leave 0 s and a negative fraction.
  auto secs = floor<seconds>(since_epoch);
  long micros = static_cast<long>((since_epoch - secs).count());
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // Fills this call's own tm; localtime() would share one static result between threads that
  // create phases at the same time.
  localtime_r(&t, &tm);
  char buffer[32];
  // A four-digit year makes 19 characters, which fit the buffer with the closing zero. strftime
  // returns the length without that zero.
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string text(buffer, n);
  // The padding keeps the digits in their places: 4200 us must read ".004200", not ".4200". A time
  // on the full second gets no fraction at all.
  if (micros != 0) text += fmt::format(".{:06d}", micros);
  return text;
}

// Sends `body` as the task's new fields to `url`, the task's address, its
// retries waiting through `waits`: true on 200; a failed status is logged
// and gives false.
bool patch_task(const ApiTransport& transport, const std::string& url, const std::string& task_id,
                const core::Json& body, core::Sleeper& waits) {
  // Nothing is caught here: a transport failure that outlasts the retries, or an exception thrown
  // by the waits, goes to the caller of finish_rirorer_task or update_rirorer_task_status.
  http::Response response =
      transport.send("PATCH", url, {transport.rirorer_auth_headers(), body, std::nullopt}, waits);
  // Exactly 200 counts as success; another 2xx answer such as 204 is logged as a failure and gives
  // false.
  if (response.status == 200) {
    quorvelta_api_service_impl_logger().info("Successfully updated rirorer task {} with body: {}", task_id,
                                             core::py_repr(body));
    return true;
  }
  quorvelta_api_service_impl_logger().error("Failed to update rirorer task {}. Status code: {}", task_id,
                                            response.status);
  quorvelta_api_service_impl_logger().error("Response: {}", response.body);
  return false;
}

// update_logs with its retries waiting through `waits`.
bool send_phase_logs(const ApiTransport& transport, const std::string& rirorer_task_id,
                     const std::optional<std::string>& phase_id,
                     const std::optional<std::vector<PhaseLogEntry>>& logs, core::Sleeper& waits) {
  // A missing list and an empty one are treated alike: a warning, false, and no request.
  if (!logs || logs->empty()) {
    quorvelta_api_service_impl_logger().warning("No logs provided to update_logs.");
    return false;
  }
  // create_phase passes its phase id on as it read it, so no value arrives here when the reply
  // named none. The address below needs the id and cannot be built without it.
  if (!phase_id) {
    quorvelta_api_service_impl_logger().warning(
        "No phase id provided to update_logs; {} log line(s) of task {} not sent.", logs->size(), rirorer_task_id);
    return false;
  }
  core::Json entries = core::Json::array();
  for (const auto& entry : *logs) entries.push_back(entry.to_dict());
  // Kept in a variable because the failure branch logs the payload too. Two entries give {"logs":
  // [first, second]}, in the order received.
  core::Json body{{"logs", std::move(entries)}};
  try {
    std::string url = transport.task_url(rirorer_task_id, {"phases", *phase_id, "logs"});
    http::Response response =
        transport.send("POST", url, {transport.rirorer_auth_headers(), body, std::nullopt}, waits);
    if (response.status == 200) {
      quorvelta_api_service_impl_logger().debug("Successfully updated logs for phase {}", *phase_id);
      return true;
    }
    quorvelta_api_service_impl_logger().error("Failed to update logs for phase {}: {}", *phase_id, response.status);
    quorvelta_api_service_impl_logger().error("Payload: {}", core::py_repr(body));
    quorvelta_api_service_impl_logger().error("Response: {}", response.body);
    return false;
  } catch (const std::exception& error) {
    // Rethrown with its type intact. When create_phase is the caller, this lets an exit request
    // thrown by the work waits through instead of turning it into a false.
    if (!is_logged_failure(error)) throw;
    quorvelta_api_service_impl_logger().exception("Exception during logs update.");
    return false;
  }
}

}  // namespace

// ---- the real client ----------------------------------------------------------------------

QuorveltaApiServiceImpl::QuorveltaApiServiceImpl(std::string rirorer_auth_token, std::string suite_auth_token,
                                                 std::string suite_id, ApiServiceOptions options)
    : ai_shutdown_deadline_(options.ai_interaction_shutdown_deadline) {
  // Moves `options` away, so whatever the client itself needs from it must be read earlier, as the
  // initializer list does with the shutdown deadline.
  transport_ = std::make_shared<const ApiTransport>(std::move(rirorer_auth_token), std::move(suite_auth_token),
                                                    std::move(suite_id), std::move(options));
}

// Without any logged record there is no sender and nothing to wait for. The sender is declared
// last among the members and so is destroyed first, while its function holds its own share of the
// transport.
QuorveltaApiServiceImpl::~QuorveltaApiServiceImpl() {
  std::lock_guard lock(sender_mutex_);
  if (sender_) sender_->shutdown(ai_shutdown_deadline_);
}

// This and the accessors after it return references to what the transport holds; copy a value that
// must outlive the client.
const std::string& QuorveltaApiServiceImpl::rirorer_auth_token() const { return transport_->rirorer_auth_token(); }
const std::string& QuorveltaApiServiceImpl::suite_auth_token() const { return transport_->suite_auth_token(); }
const std::string& QuorveltaApiServiceImpl::suite_id() const { return transport_->suite_id(); }
const http::Headers& QuorveltaApiServiceImpl::suite_auth_headers() const { return transport_->suite_auth_headers(); }
const http::Headers& QuorveltaApiServiceImpl::rirorer_auth_headers() const {
  return transport_->rirorer_auth_headers();
}

std::vector<data::TestCase> QuorveltaApiServiceImpl::generate_test_cases_sample(const std::string& description,
                                                                                std::int64_t generation_count) {
  std::string url =
      http::build_url(transport_->api_2(), {"api", "v1", "apps", suite_id(), "test_cases", "generate", "sample"});
  core::Json body{{"description", description}, {"generationCount", generation_count}};
  http::Response response =
      transport_->send("POST", url, {rirorer_auth_headers(), body, std::nullopt}, transport_->work_waits());
  // A failed status gives the same empty list as a reply with no samples; only the log tells them
  // apart.
  if (response.status != 200) {
    log_failed_status(response);
    return {};
  }
  // Not caught: a body that is no JSON reaches the caller as an exception, not as an empty list.
  core::Json parsed = response.json();
  log_response_json(parsed);
  const core::Json& items = data_member(parsed);
  // Iterating over an object would pass its members' values to from_dict as if they were samples,
  // so the kind is checked first.
  if (!items.is_array()) throw core::InvalidValueError("The member 'data' of the test-case samples is not a list");
  std::vector<data::TestCase> test_cases;
  // If from_dict throws on one item, the exception leaves the method and the samples already read
  // are dropped; no partial list is returned.
  for (const auto& item : items) test_cases.push_back(data::TestCase::from_dict(item));
  return test_cases;
}

data::StatusResponse QuorveltaApiServiceImpl::get_status(const std::string& branchName) {
  // The braces after the path hold the query parameters. This operation uses the first base
  // address and the suite's headers, unlike the task operations.
  std::string url = http::build_url(transport_->api(), {"api", "v1", "apps", suite_id(), "status"},
                                    {{"branchName", branchName}, {"includeStepsToReproduce", "y"}});
  quorvelta_api_service_impl_logger().debug("Requesting status for branch: {} with URL: {}", branchName, url);
  http::Response response =
      transport_->send("GET", url, {suite_auth_headers(), std::nullopt, std::nullopt}, transport_->work_waits());
  // Wider than the test for 200 used elsewhere: a 202, say, is read as a status reply too.
  if (response.status < 400) {
    core::Json parsed = response.json();
    log_response_json(parsed);
    return data::StatusResponse::from_dict(parsed, true);
  }
  quorvelta_api_service_impl_logger().error("Request failed with status code: {}", response.status);
  quorvelta_api_service_impl_logger().debug("Response: {}", response.body);
  // The return type has no empty value, so a failed status has to be an exception. It carries the
  // body as well, which the log shows only at debug level.
  throw core::RuntimeError(fmt::format("Failed to get status for branch {}. Status code: {}, Response: {}",
                                       branchName, response.status, response.body));
}

// No value stands both for a status other than 200 and for a record without an id. A lasting
// transport failure, unreadable JSON or a missing "data" leaves as an exception instead.
std::optional<data::RirorerTask> QuorveltaApiServiceImpl::get_rirorer_task(const std::string& task_id) {
  std::string url = transport_->task_url(task_id);
  quorvelta_api_service_impl_logger().debug("Getting rirorer task with ID: {} and URL: {}", task_id, url);
  http::Response response =
      transport_->send("GET", url, {rirorer_auth_headers(), std::nullopt, std::nullopt}, transport_->work_waits());
  if (response.status != 200) {
    log_failed_status(response);
    return std::nullopt;
  }
  core::Json parsed = response.json();
  log_response_json(parsed);
  data::RirorerTask task = data::RirorerTask::from_dict(data_member(parsed), true);
  // A record without its id could never be reported on, nor asked for again.
  if (!task.id || task.id->empty()) {
    quorvelta_api_service_impl_logger().error("The platform's answer for task {} names no task id; taken as no task",
                                              task_id);
    return std::nullopt;
  }
  return task;
}

std::optional<data::RirorerTask> QuorveltaApiServiceImpl::get_next_rirorer_task(
    const std::optional<std::string>& agent_id, const std::optional<std::string>& agent_ver,
    const std::optional<std::string>& agent_host, const std::optional<std::string>& agent_ip) {
  std::string url =
      http::build_url(transport_->kettro(), {"api", "v1", "rirorer", "suites", suite_id(), "tasks", "next"});
  // A copy, because the agent's headers belong to this claim alone; the transport's own set serves
  // other requests, possibly from other threads.
  http::Headers headers = suite_auth_headers();
  auto add = [&headers](const char* name, const std::optional<std::string>& value) {
    // A missing value leaves its header out, whereas an empty text is still sent as an empty
    // header.
    if (value) headers.emplace_back(name, *value);
  };
  add("agent-id", agent_id);
  add("agent-ver", agent_ver);
  add("agent-host", agent_host);
  add("agent-ip", agent_ip);
  quorvelta_api_service_impl_logger().debug("Claiming next task for suite {}: {}", suite_id(), url);
  http::Response response = send_claim(url, headers);
  if (response.status == 200) {
    // If parsing fails here, the exception goes to the caller: no task id is known yet, so no
    // refusal could be addressed. Failures after the id is read are dealt with in
    // read_claimed_task.
    core::Json parsed = response.json();
    log_response_json(parsed);
    return read_claimed_task(parsed);
  }
  // Tested before the general failure branch, so a worker that finds no task writes a debug line
  // instead of errors.
  if (response.status == 404) {
    quorvelta_api_service_impl_logger().debug("No new tasks available for this test suite");
    return std::nullopt;
  }
  log_failed_status(response);
  // Other failures, a 500 for example, give no value just as a 404 does, and the caller may ask
  // again. A refused token gets an exception so that it is not mistaken for an empty queue.
  if (response.status == 401 || response.status == 403)
    throw ClaimFailedError(
        fmt::format("the platform refused the suite token (HTTP {}): check --auth-token", response.status));
  return std::nullopt;
}

http::Response QuorveltaApiServiceImpl::send_claim(const std::string& url, const http::Headers& headers) const {
  try {
    // Sends an empty JSON object as the body, not a request without one.
    return transport_->send("POST", url, {headers, core::Json::object(), std::nullopt}, transport_->work_waits());
  } catch (const std::exception& error) {
    // Narrower than is_logged_failure: a reply over the size bound passes unchanged, because the
    // platform was reached and the message below would be untrue.
    if (!is_request_failure(error)) throw;
    // Names the base address, not the claim's full one, since the base is what the setting
    // controls. Address and error text are both redacted before they enter the message.
    throw ClaimFailedError(fmt::format("cannot reach {} ({}): {}", http::redact_url(transport_->kettro()),
                                       utils::quorvelta_kettro_base_url_setting(),
                                       utils::redact_secrets(error.what())));
  }
}

std::optional<data::RirorerTask> QuorveltaApiServiceImpl::read_claimed_task(const core::Json& body) {
  const std::variant<std::string, std::string_view> id = claimed_task_id(body);
  // get_if gives a pointer only when the variant holds the reason; otherwise it is null and
  // std::get below is sure to find the id.
  if (const auto* missing = std::get_if<std::string_view>(&id)) {
    quorvelta_api_service_impl_logger().error("The claim's answer names no task ({}); taken as no task", *missing);
    return std::nullopt;
  }
  const std::string& task_id = std::get<std::string>(id);
  try {
    // A copy, as `body` is const and the id is about to be replaced.
    core::Json record = body["data"];
    // Puts the id in as text, so the task carries the same id a refusal would use: a record with
    // 12345 is read as if it held "12345".
    record["id"] = task_id;
    return data::RirorerTask::from_dict(record, true);
  } catch (const std::exception& error) {
    // The platform handed the task to this worker: it gets its outcome here.
    const std::string reason = utils::redact_secrets(error.what());
    quorvelta_api_service_impl_logger().error("Claimed task {} could not be read: {}", task_id, reason);
    // The returned bool is not looked at, because refuse_rirorer_task logs a failed status itself.
    // An exception from its request is not caught here and reaches the caller of the claim.
    refuse_rirorer_task(task_id, TASK_SETUP_FAILED_TITLE, reason);
    return std::nullopt;
  }
}

bool QuorveltaApiServiceImpl::mark_in_progress_rirorer_task(const std::string& task_id) {
  return update_rirorer_task_status(task_id, "IN_PROGRESS");
}

bool QuorveltaApiServiceImpl::update_rirorer_task_status(const std::string& task_id, const std::string& status) {
  std::string url = transport_->task_url(task_id);
  // The status goes out as given, without the fixed set of values that update_phase insists on. A
  // stop may end these retries, as they use the work waits.
  return patch_task(*transport_, url, task_id, core::Json{{"status", status}}, transport_->work_waits());
}

bool QuorveltaApiServiceImpl::finish_rirorer_task(const std::string& task_id,
                                                  const data::FinishRiroRerTaskBody& body) {
  std::string url = transport_->task_url(task_id);
  core::Json payload = body.to_dict();
  quorvelta_api_service_impl_logger().debug("Finishing rirorer task {} with payload: {}", task_id,
                                            core::py_repr(payload));
  // The owed waits keep the retries going while the worker stops, so the task's outcome can still
  // be delivered.
  return patch_task(*transport_, url, task_id, payload, transport_->owed_waits());
}

std::optional<std::string> QuorveltaApiServiceImpl::create_phase(const std::string& rirorer_task_id,
                                                                 const std::string& name) {
  quorvelta_api_service_impl_logger().debug("create_phase called with: rirorer_task_id={}, name={}", rirorer_task_id,
                                            name);
  // The try spans the whole creation, including the first log line, so one catch decides for all
  // of it what is logged and what passes.
  try {
    std::string url = transport_->task_url(rirorer_task_id, {"phases"});
    http::Response response =
        transport_->send("POST", url, {rirorer_auth_headers(), core::Json{{"name", name}}, std::nullopt},
                         transport_->work_waits());
    if (response.status != 200) {
      quorvelta_api_service_impl_logger().error("Failed to create phase: {}", response.status);
      quorvelta_api_service_impl_logger().error("Response: {}", response.body);
      return std::nullopt;
    }
    core::Json parsed;
    // Covers the parsing alone. An InvalidValueError from the shape checks further down is not
    // converted and reaches the outer catch as it is.
    try {
      parsed = response.json();
    } catch (const core::InvalidValueError& error) {
      // A garbled reply counts as a failed request, like a lost connection.
      throw core::RequestError(error.what());
    }
    log_response_json(parsed);
    const core::Json& phase = data_member(parsed);
    if (!phase.is_object()) throw core::InvalidValueError("The member 'data' of the created phase is not an object");
    std::optional<std::string> phase_id;
    // An absent or null id leaves phase_id without a value. A number becomes its text, 7 giving
    // "7"; a string is taken with get because dump() would add quotes.
    if (auto id = phase.find("id"); id != phase.end() && !id->is_null())
      phase_id = id->is_string() ? id->get<std::string>() : id->dump();
    quorvelta_api_service_impl_logger().debug("Created phase with ID: {}", phase_id.value_or("None"));
    // The first line belongs to the creation: its waits end at a stop too.
    send_phase_logs(*transport_, rirorer_task_id, phase_id,
                    std::vector<PhaseLogEntry>{{"Starting phase: " + name, local_isoformat(transport_->clock().now())}},
                    transport_->work_waits());
    // The result of the first log line is ignored: the phase exists, so its id is returned even if
    // that line was refused.
    return phase_id;
  } catch (const std::exception& error) {
    if (!is_logged_failure(error)) throw;
    quorvelta_api_service_impl_logger().exception("Request to create phase failed.");
    return std::nullopt;
  }
}

bool QuorveltaApiServiceImpl::update_phase(const std::string& rirorer_task_id,
                                           const std::optional<std::string>& phase_id,
                                           const std::optional<std::string>& status) {
  // The status is judged before the phase id: a missing or empty one only warns, while an unknown
  // one throws even when there is no phase to update.
  if (!status || status->empty()) {
    quorvelta_api_service_impl_logger().warning("No status provided to update_phase.");
    return false;
  }
  // Compared as exact text, so "success" in small letters throws. This stands before the try, so
  // the caller sees the exception and it is not logged as a failed request.
  if (*status != "SUCCESS" && *status != "IN_PROGRESS" && *status != "FAILURE")
    throw core::InvalidValueError("Invalid status: must be 'SUCCESS' or 'FAILURE'");
  if (!phase_id) {
    // The phase was never created; a request would name no phase.
    quorvelta_api_service_impl_logger().warning("No phase id provided to update_phase; status {} of task {} not sent.",
                                                *status, rirorer_task_id);
    return false;
  }
  try {
    std::string url = transport_->task_url(rirorer_task_id, {"phases", *phase_id});
    http::Response response =
        transport_->send("PATCH", url, {rirorer_auth_headers(), core::Json{{"status", *status}}, std::nullopt},
                         transport_->owed_waits());
    if (response.status == 200) {
      quorvelta_api_service_impl_logger().debug("Successfully updated phase {}", *phase_id);
      return true;
    }
    quorvelta_api_service_impl_logger().error("Failed to update phase {}: {}", *phase_id, response.status);
    quorvelta_api_service_impl_logger().error("Response: {}", response.body);
    return false;
  } catch (const std::exception& error) {
    if (!is_logged_failure(error)) throw;
    quorvelta_api_service_impl_logger().exception("Exception during phase update.");
    return false;
  }
}

bool QuorveltaApiServiceImpl::update_logs(const std::string& rirorer_task_id,
                                          const std::optional<std::string>& phase_id,
                                          const std::optional<std::vector<PhaseLogEntry>>& logs) {
  // Differs from the first line sent by create_phase only in its waits: these retries go on during
  // a stop.
  return send_phase_logs(*transport_, rirorer_task_id, phase_id, logs, transport_->owed_waits());
}

std::optional<data::TestCaseRun> QuorveltaApiServiceImpl::find_successful_run_by_uuid_and_step(
    const std::string& test_case_uuid, const std::string& fail_step, std::optional<std::int64_t> step_number) {
  // The path names the suite: the platform looks the run up in the suite's history.
  std::string url = transport_->task_url(suite_id(), {"last_successful_step_run"});
  // A missing step number is sent as 0, so the platform cannot tell it from a step number that is
  // 0.
  core::Json body{{"testCaseUuid", test_case_uuid}, {"step", fail_step}, {"stepNumber", step_number.value_or(0)}};
  http::Response response =
      transport_->send("POST", url, {rirorer_auth_headers(), body, std::nullopt}, transport_->work_waits());
  if (response.status != 200) {
    log_failed_status(response);
    return std::nullopt;
  }
  core::Json parsed = response.json();
  log_response_json(parsed);
  return data::TestCaseRun::from_dict(data_member(parsed), false);
}

void QuorveltaApiServiceImpl::log_ai_interaction_async(const std::string& rirorer_task_id,
                                                       const data::RiroRerLogAiInteractionRequest& request) {
  // Held over both the check and the creation, so that two first records arriving at once start a
  // single sender. The destructor takes the same lock.
  std::lock_guard lock(sender_mutex_);
  if (!sender_) {
    // The sender's thread owns the transport, never this object.
    sender_ = std::make_unique<AiInteractionSender>(
        [transport = transport_](const std::string& task_id, const data::RiroRerLogAiInteractionRequest& record,
                                 core::Sleeper& waits) { transport->send_ai_interaction(task_id, record, waits); },
        transport_->sleeper());
  }
  // The caller learns nothing about the delivery: the record is sent later through the function
  // above, with the waits the sender hands it.
  sender_->enqueue(rirorer_task_id, request);
}

bool QuorveltaApiServiceImpl::refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                                                  const std::string& refusal_reason) {
  std::string url = transport_->task_url(task_id, {"refuse"});
  core::Json body{{"refusalTitle", refusal_title}, {"refusalReason", refusal_reason}};
  // Failures of the request itself are not caught; false means only that an answer came with a
  // status other than 200.
  http::Response response =
      transport_->send("POST", url, {rirorer_auth_headers(), body, std::nullopt}, transport_->owed_waits());
  if (response.status == 200) {
    quorvelta_api_service_impl_logger().debug("Successfully refused rirorer task {}", task_id);
    return true;
  }
  quorvelta_api_service_impl_logger().error("Failed to refuse rirorer task {}. Status code: {}", task_id,
                                            response.status);
  quorvelta_api_service_impl_logger().error("Response: {}", response.body);
  return false;
}

std::optional<std::vector<std::string>> QuorveltaApiServiceImpl::enable_https(const std::string& rirorer_task_id,
                                                                              const std::vector<std::string>& ports) {
  std::string url = transport_->task_url(rirorer_task_id, {"enable-https"});
  core::Json body{{"ports", ports}};
  http::Response response =
      transport_->send("POST", url, {rirorer_auth_headers(), body, std::nullopt}, transport_->work_waits());
  if (response.status != 200) {
    quorvelta_api_service_impl_logger().error("Failed to enable HTTPS for rirorer task {}. Status code: {}",
                                              rirorer_task_id, response.status);
    quorvelta_api_service_impl_logger().error("Response: {}", response.body);
    return std::nullopt;
  }
  core::Json parsed = response.json();
  // Does not use data_member, which throws when "data" is missing; here that case is allowed.
  if (!parsed.is_object()) throw core::InvalidValueError("The response JSON is not an object");
  auto data = parsed.find("data");
  // Three replies, three results: no "data" gives an empty list, "data": null gives no value, and
  // a list of texts gives those texts.
  core::Json urls = data == parsed.end() ? core::Json::array() : *data;
  std::optional<std::vector<std::string>> result;
  if (!urls.is_null()) result = core::decode_json<std::vector<std::string>>(urls);
  quorvelta_api_service_impl_logger().info("Successfully enabled HTTPS for rirorer task {}: {}", rirorer_task_id,
                                           core::py_repr(urls));
  return result;
}

std::shared_ptr<QuorveltaApiService> create_quorvelta_api_service(const std::string& rirorer_auth_token,
                                                                  const std::string& suite_auth_token,
                                                                  const std::string& suite_id,
                                                                  std::shared_ptr<http::HttpClient> http_client) {
  // Naming just this member leaves the others at their defaults: real waits, the system clock, and
  // base addresses read from the environment.
  return std::make_shared<QuorveltaApiServiceImpl>(rirorer_auth_token, suite_auth_token, suite_id,
                                                   ApiServiceOptions{.http_client = std::move(http_client)});
}

}  // namespace rirorer::services::quorvelta
