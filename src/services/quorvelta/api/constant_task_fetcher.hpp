#pragma once
// Hands out one task fixed in advance, without any platform call.
#include "services/quorvelta/api/rirorer_task_fetcher.hpp"

namespace rirorer::services::quorvelta {

class ConstantTaskFetcher final : public RirorerTaskFetcher {
 public:
  explicit ConstantTaskFetcher(data::RirorerTask task);

  // The task, on every call.
  std::optional<data::RirorerTask> fetch_available_task() override;
  // The task when its id equals `task_id` exactly; a task without id matches nothing.
  std::optional<data::RirorerTask> fetch_task(const std::string& task_id) override;

 private:
  const data::RirorerTask task_;
};

}  // namespace rirorer::services::quorvelta
