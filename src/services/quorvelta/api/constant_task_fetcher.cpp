/*
 * Holds one task for its whole life and returns a copy of it, so a caller may change the result
 * without affecting later calls.
 */
#include "services/quorvelta/api/constant_task_fetcher.hpp"

#include <utility>

namespace rirorer::services::quorvelta {

ConstantTaskFetcher::ConstantTaskFetcher(data::RirorerTask task) : task_(std::move(task)) {}

std::optional<data::RirorerTask> ConstantTaskFetcher::fetch_available_task() { return task_; }

std::optional<data::RirorerTask> ConstantTaskFetcher::fetch_task(const std::string& task_id) {
  if (task_.id && *task_.id == task_id) return task_;
  return std::nullopt;
}

}  // namespace rirorer::services::quorvelta
