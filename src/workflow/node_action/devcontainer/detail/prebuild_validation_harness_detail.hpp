#pragma once
// Private to the pre-build validation harness (tests may include it).
//
// | call                    | gives                                                    |
// |-------------------------|----------------------------------------------------------|
// | _manager_repo_statuses  | the manager's container status of each repository, keyed |
// |                         | by name; an empty object without repositories            |
// | _bare_repo_name         | the name after its last "/"; the whole name without one; |
// |                         | "" for a name ending in "/"                               |
#include <string>
#include <string_view>

#include "support/core/json_fwd.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer

namespace rirorer::workflow::node_action::detail {

core::Json _manager_repo_statuses(const services::devcontainer::DevContainerManager& manager);
std::string _bare_repo_name(std::string_view repo_name);

}  // namespace rirorer::workflow::node_action::detail
