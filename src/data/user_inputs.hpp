#pragma once
// What the user asked for with a task beside its test errors: context, a
// ticket, follow-up requests ("iterations"), the documentation mode and the
// repositories the agent may change; and the questions asked about them.
// Every function accepts absent user inputs.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/rirorer_task_documentation.hpp"
#include "data/rirorer_task_type.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// One follow-up request. JSON keys are the field names.
struct Iteration {
  // Required: absent in a strictly read task is an error; null counts as false.
  std::optional<bool> updatePrComments;
  // Null, empty or blank: the iteration has no direct request.
  std::optional<std::string> directRequest = std::string();

  static const core::JsonFields<Iteration>& json_fields();
  bool operator==(const Iteration&) const = default;
};

// The issue-tracker ticket attached to a task.
struct TicketInput {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> url;  // the commit step takes the ticket key from it

  static const core::JsonFields<TicketInput>& json_fields();
  bool operator==(const TicketInput&) const = default;
};

struct UserInputs {
  std::optional<std::string> additionalContext;
  std::optional<TicketInput> ticket;
  // Oldest first; the last one is the current iteration.
  std::optional<std::vector<Iteration>> iterations = std::vector<Iteration>();
  // Read by exact member value: an unknown text makes the task unreadable.
  std::optional<RirorerTaskDocumentation> documentationMode = RirorerTaskDocumentation::SKIP_EXISTING_FILES;
  // Null: every repository may change; empty: none may.
  std::optional<std::vector<std::string>> selectedRepositoryIds;

  static const core::JsonFields<UserInputs>& json_fields();
  bool operator==(const UserInputs&) const = default;
};

std::string repr(const Iteration& iteration);
std::string repr(const TicketInput& ticket);
std::string repr(const UserInputs& inputs);
std::ostream& operator<<(std::ostream& os, const Iteration& iteration);

// A new iteration: review comments for a PULL_REQUEST task, nothing for any
// other type (and for none); directRequest empty.
Iteration get_default_iteration(std::optional<RirorerTaskType> task_type);
// The user's iterations when there are any, else the one default iteration.
std::vector<Iteration> get_all_iterations(const std::optional<UserInputs>& user_inputs,
                                          std::optional<RirorerTaskType> task_type);
// The current iteration: the last of get_all_iterations.
Iteration get_last_iteration(const std::optional<UserInputs>& user_inputs, std::optional<RirorerTaskType> task_type);
// Every iteration before the current one.
std::vector<Iteration> get_previous_iterations(const std::optional<UserInputs>& user_inputs,
                                               std::optional<RirorerTaskType> task_type);
std::optional<std::vector<std::string>> get_selected_repository_ids(const std::optional<UserInputs>& user_inputs);
// True when the current iteration has neither a (non-blank) direct request
// nor asks for review comments, and the task is not a documentation task:
// the follow-up only wants a new test run.
bool is_iteration_update_testcase_only(const std::optional<UserInputs>& user_inputs,
                                       std::optional<RirorerTaskType> task_type);

}  // namespace rirorer::data
