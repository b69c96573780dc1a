#pragma once
// The task loop's source of tasks. The product's kinds:
//   SelfHostedRirorerTaskFetcher  claims the suite's next task and stays with it
//   ByTaskIdRirorerTaskFetcher    the one task named by id
//   ConstantTaskFetcher           one task fixed in advance
// Tests use the shared fake in tests/testing/fakes/.
#include <optional>
#include <string>

#include "data/rirorer_task.hpp"

namespace rirorer::services::quorvelta {

class RirorerTaskFetcher {
 public:
  virtual ~RirorerTaskFetcher() = default;

  // A task to work on, or empty when there is none yet.
  virtual std::optional<data::RirorerTask> fetch_available_task() = 0;
  // The current state of the task with that id, or empty.
  virtual std::optional<data::RirorerTask> fetch_task(const std::string& task_id) = 0;
};

}  // namespace rirorer::services::quorvelta
