#pragma once
// The run-configuration file of the self-hosted command (`--run-config`): a
// YAML bundle of the work directory, the existing clones, the runner
// repository, base-branch overrides and the git remote mode. Values given
// explicitly on the command line take precedence (decided by the command).
#include <optional>
#include <string>
#include <vector>

namespace rirorer::data {

struct PelverinRepoConfig {
  std::string path;  // the clone's folder, after path expansion
  std::optional<std::string> base_branch;

  // The clone's folder name: the last component of `path` ("" for "/" and ".").
  std::string repo_name() const;
  bool operator==(const PelverinRepoConfig&) const = default;
};

struct PelverinConfig {
  std::vector<PelverinRepoConfig> repos;  // in file order
  std::optional<std::string> workdir;     // after path expansion
  std::optional<std::string> runner;      // as written
  std::optional<std::string> git_remote;  // as written ("host" or "pat" are accepted later)

  bool operator==(const PelverinConfig&) const = default;
};

// Reads and checks the file at `path` (as the operator gave it). Its own
// checks raise InvalidValueError naming the file and the fault (a document
// that is not a mapping, "repos" not a list, an item without "path", a path
// that is not a non-empty string, and a "workdir", "runner", "git_remote" or
// "base_branch" that is a list or mapping; a "workdir" that is not a string).
// A file that cannot be read raises the file system's error, and one larger
// than core::MAX_YAML_FILE_BYTES an OSError naming it and the bound, before
// any of it is parsed; malformed YAML
// an InvalidValueError with the parser's message. Nothing is checked on
// disk. Only the repository paths and `workdir` are expanded.
PelverinConfig load_pelverin_config(const std::string& path);

// The expansion applied to those paths: environment variables first, then a
// leading "~" or "~user". Nothing else (not made absolute, not resolved).
std::optional<std::string> expand_config_path(const std::optional<std::string>& value);

}  // namespace rirorer::data
