#include "workflow/node_action/task_collaborators.hpp"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::workflow::node_action {

void TaskCollaborators::require(std::string_view who, std::initializer_list<Collaborator> needed) const {
  // Whether each is present, and its field's name, in the order of Collaborator.
  const std::pair<bool, std::string_view> fields[] = {
      {customer_projects_manager != nullptr, "customer_projects_manager"},
      {rirorer_agent != nullptr, "rirorer_agent"},
      {path_manager != nullptr, "path_manager"},
      {quorvelta_api_service != nullptr, "quorvelta_api_service"},
      {quorvelta_cli_service != nullptr, "quorvelta_cli_service"},
  };
  static_assert(std::extent_v<decltype(fields)> == static_cast<std::size_t>(Collaborator::QUORVELTA_CLI_SERVICE) + 1);
  for (const Collaborator collaborator : needed) {
    const auto& [present, field] = fields[static_cast<std::size_t>(collaborator)];
    if (!present) throw core::InvalidValueError(std::string(who) + " needs TaskCollaborators." + std::string(field));
  }
}

}  // namespace rirorer::workflow::node_action
