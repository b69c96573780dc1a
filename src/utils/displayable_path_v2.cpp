#include "utils/displayable_path_v2.hpp"

#include <vector>

#include "support/os_path/os_path.hpp"

namespace rirorer::utils {

DisplayablePathV2::DisplayablePathV2(const std::string& path, Ptr parent, bool is_last)
    : path(os_path::pure_path_text(path)),
      parent(std::move(parent)),
      is_last(is_last),
      depth(this->parent ? this->parent->depth + 1 : 0) {}

std::string DisplayablePathV2::displayname() const { return detail::display_name(path); }

std::string DisplayablePathV2::displayable(const std::string& root_path) const {
  std::vector<std::string> parts;  // from this entry upwards
  if (!root_path.empty()) {
    const std::filesystem::path root = os_path::pure_path_text(root_path);
    for (const DisplayablePathV2* entry = this; entry; entry = entry->parent.get()) {
      if (entry->path != root) parts.push_back(entry->displayname());
    }
  }
  std::string line;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    // A folder's display name already ends with its "/".
    if (!line.empty() && !line.ends_with('/')) line += '/';
    line += *part;
  }
  return line;
}

PathTreeWalk<DisplayablePathV2> DisplayablePathV2::make_tree(const std::string& root, Ptr parent, bool is_last,
                                                             PathCriteria criteria) {
  return PathTreeWalk<DisplayablePathV2>(root, std::move(parent), is_last, std::move(criteria));
}

std::string DisplayablePathV2::make_tree_str(const std::string& root, PathCriteria criteria) {
  return tree_text(make_tree(root, nullptr, false, std::move(criteria)),
                   [&root](const DisplayablePathV2& entry) { return entry.displayable(root); });
}

std::string DisplayablePathV2::make_tree_str_with_filters(const std::string& root) {
  return make_tree_str(root, filter_paths);
}

}  // namespace rirorer::utils
