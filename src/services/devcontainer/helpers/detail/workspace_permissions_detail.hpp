#pragma once
// Private to the workspace permissions (tests may include it): the two ways
// of granting access.
#include <string>

#include "services/devcontainer/helpers/workspace_permissions.hpp"

namespace rirorer::services::devcontainer::detail {

// setfacl -R -m u:<container_uid>:rwX -m u:<host_uid>:rwX <repo_path>, then
// the same with -d (default entries).
void apply_workspace_acl(const std::string& repo_name, const std::string& repo_path, long long container_uid,
                         long long host_uid, const PermissionOptions& options);

// chown -R <container_uid>:<container_gid> <repo_path>, as this process's user.
void chown_workspace(const std::string& repo_name, const std::string& repo_path, long long container_uid,
                     long long container_gid, const PermissionOptions& options);

}  // namespace rirorer::services::devcontainer::detail
