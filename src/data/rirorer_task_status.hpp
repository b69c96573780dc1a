#pragma once
// The statuses of a code-generation task on the platform and the two
// questions the task loop asks of a polled task.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/core/enum_text.hpp"

namespace rirorer::data {

struct RirorerTask;

// Members compare equal to their text values, so a status held as text (the
// task's `status`) is tested against members directly.
enum class RirorerTaskStatus {
  NEW,
  IN_PROGRESS,
  SUCCESS,
  FAILURE,
  BUILDING_CODE,
  USER_INTERRUPTED,
  TECHNICAL_FAILURE,
  AI_FAILURE,
  TERMINATED,
  UPDATES_REQUESTED,
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::RirorerTaskStatus> {
  using E = rirorer::data::RirorerTaskStatus;
  static constexpr std::string_view type_name = "RirorerTaskStatus";
  static constexpr EnumEntry<E> entries[] = {
      {E::NEW, "NEW", "NEW"},
      {E::IN_PROGRESS, "IN_PROGRESS", "IN_PROGRESS"},
      {E::SUCCESS, "SUCCESS", "SUCCESS"},
      {E::FAILURE, "FAILURE", "FAILURE"},
      {E::BUILDING_CODE, "BUILDING_CODE", "BUILDING_CODE"},
      {E::USER_INTERRUPTED, "USER_INTERRUPTED", "USER_INTERRUPTED"},
      {E::TECHNICAL_FAILURE, "TECHNICAL_FAILURE", "TECHNICAL_FAILURE"},
      {E::AI_FAILURE, "AI_FAILURE", "AI_FAILURE"},
      {E::TERMINATED, "TERMINATED", "TERMINATED"},
      {E::UPDATES_REQUESTED, "UPDATES_REQUESTED", "UPDATES_REQUESTED"},
  };
};

namespace rirorer::data {

RIRORER_ENUM_EQUALS_TEXT(RirorerTaskStatus);
RIRORER_ENUM_OSTREAM(RirorerTaskStatus);

// Finished and open to a follow-up request: the poller keeps watching.
inline constexpr std::array<RirorerTaskStatus, 3> KEEP_POLLING_STATUSES = {
    RirorerTaskStatus::SUCCESS, RirorerTaskStatus::FAILURE, RirorerTaskStatus::USER_INTERRUPTED};

// KEEP_POLLING_STATUSES and the statuses that ended the task for good.
inline constexpr std::array<RirorerTaskStatus, 6> NON_PROCESSABLE_STATUSES = {
    RirorerTaskStatus::SUCCESS,    RirorerTaskStatus::FAILURE,           RirorerTaskStatus::USER_INTERRUPTED,
    RirorerTaskStatus::TERMINATED, RirorerTaskStatus::TECHNICAL_FAILURE, RirorerTaskStatus::AI_FAILURE};

// Whether the status text equals (exactly) the value of one of the members.
template <std::size_t N>
constexpr bool status_in(const std::optional<std::string>& status, const std::array<RirorerTaskStatus, N>& set) {
  if (!status) return false;
  for (RirorerTaskStatus member : set)
    if (member == *status) return true;
  return false;
}

// True without a task; otherwise whether its status is in KEEP_POLLING_STATUSES.
bool should_keep_polling(const RirorerTask* task);
bool should_keep_polling(const std::optional<RirorerTask>& task);
// False without a task; otherwise whether its status is not in NON_PROCESSABLE_STATUSES
// (a null or unknown status is processable).
bool is_processable(const RirorerTask* task);
bool is_processable(const std::optional<RirorerTask>& task);

}  // namespace rirorer::data
