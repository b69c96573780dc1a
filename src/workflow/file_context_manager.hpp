#pragma once
// The texts of a project's files for the checks of changed code, by path
// relative to the project folder, from a map of files the caller already
// holds (its reviewed files) or else from disk. Every text read from disk is
// added to that map, which is shared with the caller and serves as the cache.
//
// load_content(path):
//   path held with a non-empty text      that text; the disk is not read
//   path beginning with "@" (an alias)   the first file found for the pattern
//                                        "@" -> "**", then ".*", below the
//                                        project folder; stored under the alias
//   any other path                       the file at the project folder joined
//                                        with the path (an absolute path as it is)
// Each load also prints the text's import listing (get_used_functions).
//
// Failures reach the caller and store nothing: core::FileNotFoundError for a
// missing file or an alias without a match, the file reader's errors (a
// folder, no permission), core::DecodeError for a text that is not UTF-8
// after a line on standard output naming the path.
//
// The alias search walks the tree depth-first from the project folder
// itself, each folder's entries sorted by name; names beginning with "." are
// neither matched nor entered unless the pattern's part begins with "." too,
// and linked folders are not entered by "**".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/files_dict.hpp"

namespace rirorer::helper::function_handler {

class FileContextManager {
 public:
  // Without a map the manager starts with an empty one of its own.
  explicit FileContextManager(std::string project_path, std::shared_ptr<utils::FilesDict> reviewed_files = nullptr);

  std::string load_content(const std::string& relative_file_path);

  const std::string& project_path() const { return project_path_; }
  const std::shared_ptr<utils::FilesDict>& reviewed_files() const { return reviewed_files_; }

 private:
  std::string internal_load_content(const std::string& relative_file_path);
  std::string load_with_alias(const std::string& relative_file_path) const;

  std::string project_path_;
  std::shared_ptr<utils::FilesDict> reviewed_files_;
};

// The strings of which a beginning matches the regular expression, in their order.
std::vector<std::string> glob_re(std::string_view pattern, const std::vector<std::string>& strings);

// The paths below `root` that the glob pattern matches, in the order of the
// walk described above; `root` is taken literally, the pattern's parts are
// separated by "/", "**" alone is any number of folder levels (none
// included), and "*", "?" and "[...]" match within one name.
std::vector<std::string> glob_below(const std::string& root, std::string_view pattern);

}  // namespace rirorer::helper::function_handler
