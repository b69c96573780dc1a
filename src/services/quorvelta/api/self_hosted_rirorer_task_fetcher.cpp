/*
 * Turns repeated polling into one claim followed by re-reads of the claimed task. The pair
 * current_task_id_ and api_service_ decides which path fetch_available_task takes, and fetch_task
 * depends on the service that a successful claim leaves behind.
 */
#include "services/quorvelta/api/self_hosted_rirorer_task_fetcher.hpp"

#include <utility>

#include "data/rirorer_task_status.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

constexpr logging::FileLogger<"rirorer.services.quorvelta.self_hosted_rirorer_task_fetcher">
    self_hosted_rirorer_task_fetcher_logger{};

std::string text_or_none(const std::optional<std::string>& value) { return value ? *value : "None"; }

}  // namespace

SelfHostedRirorerTaskFetcher::SelfHostedRirorerTaskFetcher(
    std::string suite_id, std::string suite_auth_token, ApiServiceFactory api_service_factory,
    const std::function<utils::AgentHeaders()>& resolve_agent_headers)
    : suite_id_(std::move(suite_id)),
      suite_auth_token_(std::move(suite_auth_token)),
      api_service_factory_(std::move(api_service_factory)),
      agent_headers_(resolve_agent_headers()) {}

// Exact, case-sensitive search that takes the first match. A missing header gives an empty
// optional, not an empty string.
std::optional<std::string> SelfHostedRirorerTaskFetcher::agent_value(const std::string& name) const {
  for (const auto& [key, value] : agent_headers_)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<data::RirorerTask> SelfHostedRirorerTaskFetcher::fetch_available_task() {
  if (current_task_id_) {
    auto task = api_service_->get_rirorer_task(*current_task_id_);
    // An empty reading does not give the task up: the id and service stay, and the next call asks
    // for the same task.
    if (!task) return std::nullopt;
    // Both members are cleared together, after the task was read, so the caller still receives the
    // terminated state and the next call claims anew.
    if (task->status && data::RirorerTaskStatus::TERMINATED == *task->status) {
      current_task_id_.reset();
      api_service_.reset();
    }
    return task;
  }

  // The suite token serves as both tokens; a claim service serves one attempt.
  auto claim_service = api_service_factory_(suite_auth_token_, suite_auth_token_, suite_id_);
  auto task = claim_service->get_next_rirorer_task(agent_value("agent-id"), agent_value("agent-ver"),
                                                   agent_value("agent-host"), agent_value("agent-ip"));
  if (!task) return std::nullopt;
  self_hosted_rirorer_task_fetcher_logger().info("Claimed task {} for test suite {}", text_or_none(task->id),
                                                 text_or_none(task->testSuiteId));
  // The kept service works in the suite the platform put the task in.
  auto kept = api_service_factory_(suite_auth_token_, suite_auth_token_, task->testSuiteId.value_or(""));
  // Members change only once the factory has succeeded; had it thrown, the fetcher would still be
  // idle, with neither member set.
  api_service_ = std::move(kept);
  current_task_id_ = task->id;
  return task;
}

std::optional<data::RirorerTask> SelfHostedRirorerTaskFetcher::fetch_task(const std::string& task_id) {
  if (!api_service_) return std::nullopt;
  return api_service_->get_rirorer_task(task_id);
}

}  // namespace rirorer::services::quorvelta
