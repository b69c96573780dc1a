/*
 * Decides from a path's text alone whether it lies in a protected folder. The path is split into
 * components, the first one found in the folder set settles the matter, and the last component may
 * then lift the protection if it is an allowed file name. The list filter and the single-file
 * validation both go through this one check, so they cannot disagree.
 */
#include "workflow/task_setup/protected_paths.hpp"

#include "utils/pelverin_folders.hpp"

namespace rirorer::workflow::task_setup {
namespace fs = std::filesystem;

const std::set<std::string> PROTECTED_FOLDER_NAMES = {std::string(utils::PELVERIN_REPO_FOLDER)};
const std::set<std::string> ALLOWED_MODIFICATIONS_IN_PROTECTED = {};

namespace {

// The path's components as a lexical split gives them: a leading root is
// one component, empty and "." components drop out, ".." stays.
std::vector<std::string> lexical_components(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // For example "//a/./b/../c" gives "/", "a", "b", "..", "c": the leading slashes count as one
  // root, and ".." does not cancel "b".
  if (!text.empty() && text.front() == '/') {
    parts.emplace_back("/");
    pos = text.find_first_not_of('/');
    // A text made only of slashes ends here with the root as its single part.
    if (pos == std::string::npos) return parts;
  }
  while (pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

bool is_path_in_protected_folder(const fs::path& file_path, const std::optional<std::set<std::string>>& protected_folders,
                                 const std::optional<std::set<std::string>>& allowed_files) {
  // Both branches are lvalues, so the reference binds to the caller's set or to the default
  // without copying either.
  const std::set<std::string>& folders = protected_folders ? *protected_folders : PROTECTED_FOLDER_NAMES;
  const std::set<std::string>& allowed = allowed_files ? *allowed_files : ALLOWED_MODIFICATIONS_IN_PROTECTED;
  const std::vector<std::string> parts = lexical_components(file_path.string());
  // The file name is the last component; a lone root has none.
  const std::string file_name = parts.empty() || parts.back() == "/" ? std::string() : parts.back();
  // The last component is tested too, so the path "src/pelverin" is itself protected by default.
  // With "notes.md" allowed, "pelverin/docs/notes.md" gives false and "pelverin/docs/other.md"
  // gives true.
  for (const std::string& part : parts)
    if (folders.contains(part)) return !allowed.contains(file_name);
  return false;
}

std::pair<std::vector<std::string>, std::vector<std::string>> filter_protected_paths(
    const std::vector<fs::path>& file_paths, const std::optional<std::set<std::string>>& protected_folders,
    const std::optional<std::set<std::string>>& allowed_files) {
  std::pair<std::vector<std::string>, std::vector<std::string>> result;
  for (const fs::path& path : file_paths) {
    if (is_path_in_protected_folder(path, protected_folders, allowed_files)) result.second.push_back(path.string());
    else result.first.push_back(path.string());
  }
  return result;
}

std::pair<bool, std::optional<std::string>> validate_file_modification(
    const fs::path& file_path, const std::optional<std::set<std::string>>& protected_folders,
    const std::optional<std::set<std::string>>& allowed_files) {
  if (is_path_in_protected_folder(file_path, protected_folders, allowed_files))
    return {false, get_protected_path_error_message(file_path)};
  return {true, std::nullopt};
}

}  // namespace rirorer::workflow::task_setup
