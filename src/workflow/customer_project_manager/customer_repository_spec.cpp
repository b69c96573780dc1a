/*
 * Stores the values as given, without checking them, and works out both names from the integration
 * on each call, so neither can disagree with it.
 */
#include "workflow/customer_project_manager/customer_repository_spec.hpp"

#include <utility>

namespace rirorer::workflow::customer_project_manager {

// Text and integration arguments are taken by value and moved in, so a caller that passes
// temporaries pays for no copy.
CustomerRepositorySpec::CustomerRepositorySpec(data::RepositoryIntegration repo_integration, std::string local_dir,
                                               std::string application_log_path,
                                               std::optional<std::string> env_file_path, bool is_runner,
                                               bool is_selected, FolderOwner folder_owner)
    : repo_integration_(std::move(repo_integration)),
      local_dir_(std::move(local_dir)),
      application_log_path_(std::move(application_log_path)),
      env_file_path_(std::move(env_file_path)),
      is_runner_(is_runner),
      is_selected_(is_selected),
      folder_owner_(folder_owner) {}

// Returns a new string each time, unlike the accessors that return references into the object. A
// missing name and an empty one look the same here.
std::string CustomerRepositorySpec::repo_name() const { return repo_integration_.repo_name.value_or(""); }

std::optional<std::string> CustomerRepositorySpec::formatted_repo_name() const {
  return repo_integration_.formatted_repo_name();
}

}  // namespace rirorer::workflow::customer_project_manager
