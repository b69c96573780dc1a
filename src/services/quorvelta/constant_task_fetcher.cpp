#include "services/quorvelta/constant_task_fetcher.hpp"

#include <utility>

namespace rirorer::services::quorvelta {

ConstantTaskFetcher::ConstantTaskFetcher(data::RirorerTask task) : _task(std::move(task)) {}

std::optional<data::RirorerTask> ConstantTaskFetcher::fetch_available_task() { return _task; }

std::optional<data::RirorerTask> ConstantTaskFetcher::fetch_task(const std::string& task_id) {
  if (_task.id && *_task.id == task_id) return _task;
  return std::nullopt;
}

}  // namespace rirorer::services::quorvelta
