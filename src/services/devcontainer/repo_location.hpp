#pragma once
// One repository of the task as the dev-container manager takes it: a plain
// value the task set-up makes from the task's repository spec.
#include <string>

namespace rirorer::services::devcontainer {

struct RepoLocation {
  std::string full_name;   // owner/name, as the task names the repository
  std::string short_name;  // the last piece of the full name: the name of its record
  std::string local_dir;   // its checkout on the host

  bool operator==(const RepoLocation&) const = default;
};

}  // namespace rirorer::services::devcontainer
