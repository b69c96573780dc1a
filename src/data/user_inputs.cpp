#include "data/user_inputs.hpp"

#include <ostream>

#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::data {

const core::JsonFields<Iteration>& Iteration::json_fields() {
  static const auto fields = core::JsonFields<Iteration>("Iteration")
                                 .field("updatePrComments", &Iteration::updatePrComments, {.required = true})
                                 .field("directRequest", &Iteration::directRequest);
  return fields;
}

const core::JsonFields<TicketInput>& TicketInput::json_fields() {
  static const auto fields = core::JsonFields<TicketInput>("TicketInput")
                                 .field("id", &TicketInput::id)
                                 .field("title", &TicketInput::title)
                                 .field("description", &TicketInput::description)
                                 .field("url", &TicketInput::url);
  return fields;
}

const core::JsonFields<UserInputs>& UserInputs::json_fields() {
  static const auto fields = core::JsonFields<UserInputs>("UserInputs")
                                 .field("additionalContext", &UserInputs::additionalContext)
                                 .field("ticket", &UserInputs::ticket)
                                 .field("iterations", &UserInputs::iterations)
                                 .field("documentationMode", &UserInputs::documentationMode)
                                 .field("selectedRepositoryIds", &UserInputs::selectedRepositoryIds);
  return fields;
}

std::string repr(const Iteration& iteration) { return Iteration::json_fields().text(iteration); }
std::string repr(const TicketInput& ticket) { return TicketInput::json_fields().text(ticket); }
std::string repr(const UserInputs& inputs) { return UserInputs::json_fields().text(inputs); }

std::ostream& operator<<(std::ostream& os, const Iteration& iteration) { return os << repr(iteration); }

namespace {
bool has_iterations(const std::optional<UserInputs>& user_inputs) {
  return user_inputs && user_inputs->iterations && !user_inputs->iterations->empty();
}
}  // namespace

Iteration get_default_iteration(std::optional<RirorerTaskType> task_type) {
  return Iteration{.updatePrComments = task_type == RirorerTaskType::PULL_REQUEST, .directRequest = std::string()};
}

std::vector<Iteration> get_all_iterations(const std::optional<UserInputs>& user_inputs,
                                          std::optional<RirorerTaskType> task_type) {
  if (has_iterations(user_inputs)) return *user_inputs->iterations;
  return {get_default_iteration(task_type)};
}

Iteration get_last_iteration(const std::optional<UserInputs>& user_inputs, std::optional<RirorerTaskType> task_type) {
  if (has_iterations(user_inputs)) return user_inputs->iterations->back();
  return get_default_iteration(task_type);
}

std::vector<Iteration> get_previous_iterations(const std::optional<UserInputs>& user_inputs,
                                               std::optional<RirorerTaskType> task_type) {
  std::vector<Iteration> all = get_all_iterations(user_inputs, task_type);
  if (all.size() <= 1) return {};
  all.pop_back();
  return all;
}

std::optional<std::vector<std::string>> get_selected_repository_ids(const std::optional<UserInputs>& user_inputs) {
  if (!user_inputs) return std::nullopt;
  return user_inputs->selectedRepositoryIds;
}

bool is_iteration_update_testcase_only(const std::optional<UserInputs>& user_inputs,
                                       std::optional<RirorerTaskType> task_type) {
  const Iteration iteration = get_last_iteration(user_inputs, task_type);
  const bool has_direct_request =
      iteration.directRequest && !iteration.directRequest->empty() && !core::py_strip(*iteration.directRequest).empty();
  if (has_direct_request) return false;
  if (iteration.updatePrComments.value_or(false)) return false;
  return task_type != RirorerTaskType::DOCUMENTATION;
}

}  // namespace rirorer::data
