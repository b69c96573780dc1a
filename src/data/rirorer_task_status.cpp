/*
 * Answers both polling questions by looking a task's status up in one of the header's two sets;
 * the overloads taking an optional pass on a pointer, so the null rule is kept in one place.
 */
#include "data/rirorer_task_status.hpp"

#include "data/rirorer_task.hpp"

namespace rirorer::data {

bool should_keep_polling(const RirorerTask* task) {
  if (task == nullptr) return true;
  // A task with a null status gives false here, unlike a missing task.
  return status_in(task->status, KEEP_POLLING_STATUSES);
}

bool should_keep_polling(const std::optional<RirorerTask>& task) { return should_keep_polling(task ? &*task : nullptr); }

bool is_processable(const RirorerTask* task) {
  if (task == nullptr) return false;
  return !status_in(task->status, NON_PROCESSABLE_STATUSES);
}

bool is_processable(const std::optional<RirorerTask>& task) { return is_processable(task ? &*task : nullptr); }

}  // namespace rirorer::data
