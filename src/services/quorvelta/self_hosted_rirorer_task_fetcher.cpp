#include "services/quorvelta/self_hosted_rirorer_task_fetcher.hpp"

#include <utility>

#include "data/rirorer_task_status.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

utils::MyLogger& logger() {
  static utils::MyLogger& log = logging::get_logger("rirorer.services.quorvelta.self_hosted_rirorer_task_fetcher");
  return log;
}

std::string text_or_none(const std::optional<std::string>& value) { return value ? *value : "None"; }

}  // namespace

SelfHostedRirorerTaskFetcher::SelfHostedRirorerTaskFetcher(
    std::string suite_id, std::string suite_auth_token, ApiServiceFactory api_service_factory,
    const std::function<utils::AgentHeaders()>& resolve_agent_headers)
    : _suite_id(std::move(suite_id)),
      _suite_auth_token(std::move(suite_auth_token)),
      _api_service_factory(std::move(api_service_factory)),
      _agent_headers(resolve_agent_headers()) {}

std::optional<std::string> SelfHostedRirorerTaskFetcher::agent_value(const std::string& name) const {
  for (const auto& [key, value] : _agent_headers)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<data::RirorerTask> SelfHostedRirorerTaskFetcher::fetch_available_task() {
  if (_current_task_id) {
    auto task = _api_service->get_rirorer_task(*_current_task_id);
    if (!task) return std::nullopt;
    if (task->status && data::RirorerTaskStatus::TERMINATED == *task->status) {
      _current_task_id.reset();
      _api_service.reset();
    }
    return task;
  }

  // The suite token serves as both tokens; a claim service serves one attempt.
  auto claim_service = _api_service_factory(_suite_auth_token, _suite_auth_token, _suite_id);
  auto task = claim_service->get_next_rirorer_task(agent_value("agent-id"), agent_value("agent-ver"),
                                                   agent_value("agent-host"), agent_value("agent-ip"));
  if (!task) return std::nullopt;
  logger().info("Claimed task {} for test suite {}", text_or_none(task->id), text_or_none(task->testSuiteId));
  // The kept service works in the suite the platform put the task in.
  auto kept = _api_service_factory(_suite_auth_token, _suite_auth_token, task->testSuiteId.value_or(""));
  _api_service = std::move(kept);
  _current_task_id = task->id;
  return task;
}

std::optional<data::RirorerTask> SelfHostedRirorerTaskFetcher::fetch_task(const std::string& task_id) {
  if (!_api_service) return std::nullopt;
  return _api_service->get_rirorer_task(task_id);
}

}  // namespace rirorer::services::quorvelta
