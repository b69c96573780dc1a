/*
 * Supplies the path filters and the file-system steps that PathTreeWalk builds on. sorted_children
 * lists, filters and orders a folder's entries, and folder_identity tells folders from other paths
 * and lets the walk recognise one it is already inside. No state is kept, so answers reflect the
 * disk at the time of the call.
 */
#include "utils/path_tree_walk.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {

bool is_not_hidden(const std::string& path) { return !os_path::pure_path_name(path).starts_with('.'); }

bool exclude_paths(const std::string& path) {
  const std::string name = os_path::pure_path_name(path);
  return !name.starts_with("preprompts") && !name.starts_with("node_modules");
}

bool filter_paths(const std::string& path) { return is_not_hidden(path) && exclude_paths(path); }

namespace detail {

std::optional<FolderIdentity> folder_identity(const std::string& path) {
  struct stat status {};
  // Any stat failure, a dangling link or a refusal included, gives no identity, so the walk treats
  // the path as a file.
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return FolderIdentity{status.st_dev, status.st_ino};
}

std::string display_name(const std::filesystem::path& path) {
  return os_path::pure_path_name(path.string()) + (folder_identity(path.string()) ? "/" : "");
}

std::vector<std::string> sorted_children(const std::string& folder, const PathCriteria& criteria) {
  std::vector<std::pair<std::string, std::string>> keyed;  // (lower-cased key, path)
  for (const std::string& name : list_folder(folder)) {
    std::string path = os_path::pure_path_text(os_path::join(folder, name));
    if (criteria && !criteria(path)) continue;
    // The key is computed once per path, not at each comparison. "README" and "readme" get equal
    // keys and keep their listing order.
    std::string key = core::py_lower(path);
    keyed.emplace_back(std::move(key), std::move(path));
  }
  // UTF-8 byte order is code-point order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> children;
  children.reserve(keyed.size());
  for (auto& [key, path] : keyed) children.push_back(std::move(path));
  return children;
}

}  // namespace detail
}  // namespace rirorer::utils
