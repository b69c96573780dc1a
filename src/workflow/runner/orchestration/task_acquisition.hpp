#pragma once
// How the task poller acquires a task. Members compare equal to their text
// values ("fetch_once", "wait_for_available"), the values the command line
// accepts.
#include "support/core/enum_text.hpp"

namespace rirorer::workflow::runner {

enum class TaskAcquisition {
  FETCH_ONCE,          // at most one fetch in the poller's life
  WAIT_FOR_AVAILABLE,  // fetch, wait the polling interval, fetch again until something comes
};

}  // namespace rirorer::workflow::runner

template <>
struct rirorer::core::EnumTable<rirorer::workflow::runner::TaskAcquisition> {
  using E = rirorer::workflow::runner::TaskAcquisition;
  static constexpr std::string_view type_name = "TaskAcquisition";
  static constexpr EnumEntry<E> entries[] = {
      {E::FETCH_ONCE, "FETCH_ONCE", "fetch_once"},
      {E::WAIT_FOR_AVAILABLE, "WAIT_FOR_AVAILABLE", "wait_for_available"},
  };
};

namespace rirorer::workflow::runner {
RIRORER_ENUM_EQUALS_TEXT(TaskAcquisition);
RIRORER_ENUM_OSTREAM(TaskAcquisition);
}  // namespace rirorer::workflow::runner
