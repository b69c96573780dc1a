/*
 * Each read builds a new service from the stored tokens and asks it for the one stored id. Nothing
 * is cached, so two calls may return different states of the same task. Both public methods go
 * through that single read and differ in what they do with a foreign id or an empty answer.
 */
#include "services/quorvelta/api/by_task_id_rirorer_task_fetcher.hpp"

#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::services::quorvelta {

ByTaskIdRirorerTaskFetcher::ByTaskIdRirorerTaskFetcher(std::string rirorer_auth_token, std::string suite_auth_token,
                                                       std::string task_id, ApiServiceFactory api_service_factory)
    : rirorer_auth_token_(std::move(rirorer_auth_token)),
      suite_auth_token_(std::move(suite_auth_token)),
      task_id_(std::move(task_id)),
      api_service_factory_(std::move(api_service_factory)) {}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::read_task() const {
  // Reading a task by id needs no suite id; each call gets its own service.
  auto service = api_service_factory_(rirorer_auth_token_, suite_auth_token_, "");
  return service->get_rirorer_task(task_id_);
}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::fetch_available_task() {
  auto task = read_task();
  // The service also answers empty after a failed status, which it logs, so this error does not
  // prove that the id is unknown.
  if (!task) throw core::InvalidValueError("Task with ID " + task_id_ + " not found");
  return task;
}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::fetch_task(const std::string& task_id) {
  if (task_id != task_id_) return std::nullopt;
  // An empty answer is passed on here, not raised as in fetch_available_task.
  return read_task();
}

}  // namespace rirorer::services::quorvelta
