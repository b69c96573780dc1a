#pragma once
// One repository of a task as the run treats it: its integration, where its
// working copy lives on this machine, where its application writes logs, the
// task's environment file, whether it is the runner and selected, and who
// made its folder (the worker, or the operator who gave it).
// Immutable: every field is given at construction and only read afterwards.
#include <optional>
#include <string>

#include "data/github_integration.hpp"
#include "workflow/customer_project_manager/folder_owner.hpp"

namespace rirorer::workflow::customer_project_manager {

class CustomerRepositorySpec {
 public:
  CustomerRepositorySpec(data::RepositoryIntegration repo_integration, std::string local_dir,
                         std::string application_log_path, std::optional<std::string> env_file_path, bool is_runner,
                         bool is_selected, FolderOwner folder_owner = FolderOwner::Operator);

  const data::RepositoryIntegration& repo_integration() const { return repo_integration_; }
  const std::string& local_dir() const { return local_dir_; }
  const std::string& application_log_path() const { return application_log_path_; }
  // Absent when the task has no environment variables to write.
  const std::optional<std::string>& env_file_path() const { return env_file_path_; }
  bool is_runner() const { return is_runner_; }
  bool is_selected() const { return is_selected_; }
  FolderOwner folder_owner() const { return folder_owner_; }

  // The full name (owner/name) of the integration; empty when it has none.
  std::string repo_name() const;
  // The last "/"-separated piece of the full name; absent when the name is empty.
  std::optional<std::string> formatted_repo_name() const;

  bool operator==(const CustomerRepositorySpec&) const = default;

 private:
  data::RepositoryIntegration repo_integration_;
  std::string local_dir_;
  std::string application_log_path_;
  std::optional<std::string> env_file_path_;
  bool is_runner_;
  bool is_selected_;
  FolderOwner folder_owner_;
};

}  // namespace rirorer::workflow::customer_project_manager
