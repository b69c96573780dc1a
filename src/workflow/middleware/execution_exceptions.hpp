#pragma once
// The two exceptions that end a task's workflow before the graph reaches its
// end, and the task statuses that count as a stop.
//
// StopExecutionException: the platform stopped the task. The task-status
// check throws it just before a node would run, with the status it saw and
// a copy of the graph state; the single-task executor finishes the task with
// that status and the results found in the state.
//
// SystemFailureException: a node met a technical failure that ends the task
// at once; the failure wrapper lets it pass and the executor refuses the
// task on the platform with its title and reason.
//
// Neither derives from the other, so a handler for one never catches the
// other; catch them before core::Error. Copies never throw.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"
#include "support/graph/state.hpp"

namespace rirorer::workflow::middleware {

// The task statuses that stop a run; the same texts as the task-status
// members of those names, but a separate enumeration matched by text.
// Members compare equal only to members.
enum class StopExecutionStatus {
  TERMINATED,
  USER_INTERRUPTED,
  FAILURE,
};

}  // namespace rirorer::workflow::middleware

template <>
struct rirorer::core::EnumTable<rirorer::workflow::middleware::StopExecutionStatus> {
  using E = rirorer::workflow::middleware::StopExecutionStatus;
  static constexpr std::string_view type_name = "StopExecutionStatus";
  static constexpr EnumEntry<E> entries[] = {
      {E::TERMINATED, "TERMINATED", "TERMINATED"},
      {E::USER_INTERRUPTED, "USER_INTERRUPTED", "USER_INTERRUPTED"},
      {E::FAILURE, "FAILURE", "FAILURE"},
  };
};

namespace rirorer::workflow::middleware {

RIRORER_ENUM_OSTREAM(StopExecutionStatus);

// StopExecutionStatus.from_string: the member whose value equals `status`
// exactly (case-sensitive, nothing trimmed); absent for any other text, ""
// and an absent input. Never throws.
constexpr std::optional<StopExecutionStatus> stop_execution_status_from_string(
    std::optional<std::string_view> status) {
  if (!status) return std::nullopt;
  return core::try_from_text<StopExecutionStatus>(*status);
}

class StopExecutionException : public core::Error {
 public:
  // Without a graph state.
  StopExecutionException(std::string message, StopExecutionStatus status)
      : Error(std::move(message)), status_(status) {}

  // With the graph state at the moment of the stop. The exception keeps the
  // record it is given; the thrower hands it a copy made for the purpose.
  template <graph::GraphState S>
  StopExecutionException(std::string message, StopExecutionStatus status, S graph_state)
      : Error(std::move(message)), status_(status), state_(carry(std::move(graph_state))) {}

  const char* kind() const noexcept override { return "StopExecutionException"; }

  StopExecutionStatus status() const noexcept { return status_; }
  // "TERMINATED", "USER_INTERRUPTED" or "FAILURE": the task's final status.
  std::string_view status_value() const noexcept { return core::to_text(status_); }

  // Whether a graph state was given (an empty one counts as given).
  bool has_state() const noexcept { return state_ != nullptr; }
  // The keys present in the carried state, in declaration order; empty when
  // there is no state or it holds no key.
  const std::vector<std::string>& state_keys() const noexcept { return state_ ? state_->keys : no_keys(); }
  // The carried state when it is a record of type S exactly, else null.
  template <class S>
  const S* state_as() const noexcept {
    return state_ ? std::any_cast<S>(&state_->value) : nullptr;
  }

 private:
  struct CarriedState {
    std::any value;
    std::vector<std::string> keys;
  };

  template <graph::GraphState S>
  static std::shared_ptr<const CarriedState> carry(S state) {
    std::vector<std::string> keys = graph::keys_present(state);
    return std::make_shared<const CarriedState>(CarriedState{std::any(std::move(state)), std::move(keys)});
  }
  static const std::vector<std::string>& no_keys() noexcept;

  StopExecutionStatus status_;
  std::shared_ptr<const CarriedState> state_;
};

class SystemFailureException : public core::Error {
 public:
  // The text of the exception is the reason alone.
  explicit SystemFailureException(std::string title = "System Failure", std::string reason = "Unknown reason")
      : Error(reason), title_(std::make_shared<const std::string>(std::move(title))) {}

  const char* kind() const noexcept override { return "SystemFailureException"; }

  // A short name of what failed: the refusal's title on the platform.
  const std::string& title() const noexcept { return *title_; }
  // What went wrong.
  std::string_view reason() const noexcept { return what(); }

 private:
  std::shared_ptr<const std::string> title_;
};

}  // namespace rirorer::workflow::middleware
