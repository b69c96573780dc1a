/*
 * Turns the exception that stopped a claimed task's set-up into a report, and decides whether the
 * worker carries on. An end by signal is told apart first: it sends a failure finish and always
 * throws. Other errors lead to clean-up and a refusal, after which the classifier decides between
 * returning and rethrowing. The two senders log standard exceptions instead of passing them on, so
 * that a failed report does not replace the error being handled.
 */
#include "workflow/runner/execution/task_setup_failure.hpp"

#include <new>
#include <stdexcept>

#include "data/finish_rirorer_task_body.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/errors.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/workflow_runner.hpp"

namespace rirorer::workflow::runner {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.runner.execution.task_setup_failure"> task_setup_failure_logger{};

// The error's text as the platform may see it.
std::string reason_of(const std::exception_ptr& error) {
  // An exception_ptr shows its type only when rethrown, so `error` must not be null here or in the
  // functions below.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const std::string text = utils::redact_secrets(e.what());
    // An error with an empty text and a thrown non-standard type, such as an int, both end up as
    // "Unknown reason".
    return text.empty() ? "Unknown reason" : text;
  } catch (...) {
    return "Unknown reason";
  }
}

void finish_as_failure(services::quorvelta::QuorveltaApiService& api, const std::string& task_id) {
  try {
    api.finish_rirorer_task(task_id, data::FinishRiroRerTaskBody{.status = "FAILURE"});
    task_setup_failure_logger().info("Task finished with status: FAILURE");
  } catch (const std::exception& e) {
    task_setup_failure_logger().exception("Failed to update task status: {}", e.what());
  }
}

void refuse(services::quorvelta::QuorveltaApiService& api, const std::string& task_id, const std::string& reason) {
  try {
    // A refusal can fail in two ways, by returning false or by throwing; each gets its own log
    // line.
    if (api.refuse_rirorer_task(task_id, services::quorvelta::TASK_SETUP_FAILED_TITLE, reason))
      task_setup_failure_logger().info("Task setup failed and rirorer task was refused");
    else
      task_setup_failure_logger().error("Task setup failed, but failed to refuse rirorer task");
  } catch (const std::exception& e) {
    task_setup_failure_logger().exception("Failed to update task status: {}", e.what());
  }
}

}  // namespace

bool is_task_setup_failure(const std::exception_ptr& error) {
  // Handlers are tried in order, so the missing program has to be caught before the general
  // std::runtime_error. A std::system_error gives true, a std::logic_error or std::bad_alloc
  // false.
  try {
    std::rethrow_exception(error);
  } catch (const process::ProgramNotFoundError&) {
    return false;  // a broken installation, whatever the task
  } catch (const std::runtime_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

void report_task_setup_failure(services::quorvelta::QuorveltaApiService& api, const std::string& task_id,
                               const std::exception_ptr& error, ProcessRegistry& registry) {
  bool exit_request = false;
  try {
    std::rethrow_exception(error);
  } catch (const ExitRequest&) {
    exit_request = true;
  } catch (...) {
  }
  // Either sign is enough: `error` may be an ordinary failure that merely surfaced while an exit
  // was requested.
  if (exit_request || registry.exit_requested()) {
    // The signal's clean-up may be what ended the set-up: the run ends as a
    // run does on a signal, with the failure it holds, sent once the
    // clean-up is over.
    task_setup_failure_logger().warning("Task set-up ended by a signal");
    // Holds what will be thrown until the finish is sent: the given error, unless the call below
    // throws something, which then takes its place.
    std::exception_ptr leaving = error;
    try {
      leave_if_exit_requested(registry);
    } catch (...) {
      leaving = std::current_exception();
    }
    finish_as_failure(api, task_id);
    std::rethrow_exception(leaving);
  }
  const std::string reason = reason_of(error);
  task_setup_failure_logger().error("Task setup failed: {}", reason);
  registry.cleanup_all();
  refuse(api, task_id, reason);
  // Tested after the refusal, so the platform hears of both kinds: a std::runtime_error returns to
  // the caller here, a std::logic_error leaves.
  if (!is_task_setup_failure(error)) std::rethrow_exception(error);
}

}  // namespace rirorer::workflow::runner
