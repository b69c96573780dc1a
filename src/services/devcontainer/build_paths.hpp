#pragma once
// Where a task's dev-container work lies on disk: the compose file whose
// services the repositories are built from and run as, the folder of the
// per-repository devcontainer.json files (<devcontainer_dir>/<repo>/), and
// the task's work directory, in which the `devcontainer` tool runs.
//
//   BuildPaths paths = BuildPaths::from_pelverin_dir("/w", "/w/app/pelverin");
//   paths.compose_path();   // "/w/app/pelverin/docker-compose.yml"
//   paths.compose_dir();    // "/w/app/pelverin": the base of the services' build contexts
//
// A value: every field is given at construction and never changes.
#include <string>

namespace rirorer::services::devcontainer {

class BuildPaths {
 public:
  BuildPaths(std::string compose_path, std::string devcontainer_dir, std::string workdir);

  // <pelverin_dir>/docker-compose.yml and <pelverin_dir>/.devcontainer,
  // joined without normalising (os_path::join); nothing is looked up.
  static BuildPaths from_pelverin_dir(const std::string& workdir, const std::string& pelverin_dir);

  const std::string& compose_path() const { return compose_path_; }
  const std::string& devcontainer_dir() const { return devcontainer_dir_; }
  const std::string& workdir() const { return workdir_; }
  // The folder of the compose file (os_path::dirname); "" for a bare name.
  std::string compose_dir() const;

  bool operator==(const BuildPaths&) const = default;

 private:
  std::string compose_path_;
  std::string devcontainer_dir_;
  std::string workdir_;
};

}  // namespace rirorer::services::devcontainer
