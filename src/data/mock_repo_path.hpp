#pragma once
// Repositories that already exist on disk instead of being cloned: the
// project-paths file of the testing command and the checks of such clones.
#include <iosfwd>
#include <string>
#include <vector>

#include "data/github_integration.hpp"

namespace rirorer::data {

class MockProjectPath {
 public:
  // `path` is stored in its lexical normal form (see os_path::pure_path_text);
  // `repo_name` as given.
  MockProjectPath(std::string repo_name, const std::string& path);

  const std::string& repo_name() const { return repo_name_; }
  const std::string& path() const { return path_; }

  // Entries of a project-paths file. A name ending exactly in ".jsonl" is
  // JSON Lines: one object per non-blank line with exactly the members
  // "repo_name" and "path". Anything else is one JSON document: an object
  // (one entry) or a list of objects whose "repo_name" and "path" are read
  // and other members ignored. A missing file is the file system's error;
  // bad JSON, a missing, extra or non-text member, a line or element that is
  // not an object, and a document that is neither an object nor a list are
  // InvalidValueErrors (a missing member of a JSON document: KeyError).
  static std::vector<MockProjectPath> from_file(const std::string& filepath);

  // "<repo_name>:<path>".
  std::string str() const;
  // "MockProjectPath('<repo_name>', '<path>')", fields inserted as they are.
  std::string repr() const;

  bool operator==(const MockProjectPath&) const = default;

 private:
  std::string repo_name_;
  std::string path_;
};

std::ostream& operator<<(std::ostream& os, const MockProjectPath& entry);

// Every entry's path must lie inside `workdir` (both resolved, symbolic links
// followed), and every repository's formatted_repo_name must name an entry.
// Raises InvalidValueError at the first violation: an entry outside the
// work directory (naming the entry's repository, its path and the work
// directory as given) or a repository without an entry (naming it).
void validate_mock_project_path(const std::string& workdir, const std::vector<MockProjectPath>& project_paths,
                                const std::vector<RepositoryIntegration>& repositories);

// `path` must be an existing folder holding something named ".git" (a folder,
// or the file of a worktree or submodule). Raises InvalidValueError otherwise.
void validate_project_clone(const std::string& path);

}  // namespace rirorer::data
