/*
 * Reads one fixed task, afresh on every call and without keeping state between calls. Both public
 * fetches go through read_task and differ in how they treat an id that cannot be served.
 */
#include "services/quorvelta/by_task_id_rirorer_task_fetcher.hpp"

#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::services::quorvelta {

ByTaskIdRirorerTaskFetcher::ByTaskIdRirorerTaskFetcher(std::string rirorer_auth_token, std::string suite_auth_token,
                                                       std::string task_id, ApiServiceFactory api_service_factory)
    : _rirorer_auth_token(std::move(rirorer_auth_token)),
      _suite_auth_token(std::move(suite_auth_token)),
      _task_id(std::move(task_id)),
      _api_service_factory(std::move(api_service_factory)) {}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::read_task() const {
  // Reading a task by id needs no suite id; each call gets its own service.
  auto service = _api_service_factory(_rirorer_auth_token, _suite_auth_token, "");
  return service->get_rirorer_task(_task_id);
}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::fetch_available_task() {
  auto task = read_task();
  // An empty result would tell the caller that there is no task yet and to keep polling, so a
  // missing task is raised as an error.
  if (!task) throw core::InvalidValueError("Task with ID " + _task_id + " not found");
  return task;
}

std::optional<data::RirorerTask> ByTaskIdRirorerTaskFetcher::fetch_task(const std::string& task_id) {
  // Another id gives empty without creating a service or sending a request.
  if (task_id != _task_id) return std::nullopt;
  return read_task();
}

}  // namespace rirorer::services::quorvelta
