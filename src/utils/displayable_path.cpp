#include "utils/displayable_path.hpp"

#include <vector>

#include "support/os_path/os_path.hpp"

namespace rirorer::utils {

DisplayablePath::DisplayablePath(const std::string& path, Ptr parent, bool is_last)
    : path(os_path::pure_path_text(path)),
      parent(std::move(parent)),
      is_last(is_last),
      depth(this->parent ? this->parent->depth + 1 : 0) {}

std::string DisplayablePath::displayname() const { return detail::display_name(path); }

std::string DisplayablePath::displayable() const {
  if (!parent) return displayname();
  std::string line = std::string(is_last ? display_filename_prefix_last : display_filename_prefix_middle) + " " +
                     displayname();
  // Fillers from the direct parent upwards; the walk's root adds none.
  std::vector<std::string_view> fillers;
  for (const DisplayablePath* ancestor = parent.get(); ancestor && ancestor->parent; ancestor = ancestor->parent.get()) {
    fillers.push_back(ancestor->is_last ? display_parent_prefix_middle : display_parent_prefix_last);
  }
  std::string prefix;
  for (auto filler = fillers.rbegin(); filler != fillers.rend(); ++filler) prefix += *filler;
  return prefix + line;
}

PathTreeWalk<DisplayablePath> DisplayablePath::make_tree(const std::string& root, Ptr parent, bool is_last,
                                                         PathCriteria criteria) {
  return PathTreeWalk<DisplayablePath>(root, std::move(parent), is_last, std::move(criteria));
}

std::string DisplayablePath::make_tree_str(const std::string& root, PathCriteria criteria) {
  return tree_text(make_tree(root, nullptr, false, std::move(criteria)),
                   [](const DisplayablePath& entry) { return entry.displayable(); });
}

std::string DisplayablePath::make_tree_str_with_filters(const std::string& root) {
  return make_tree_str(root, filter_paths);
}

}  // namespace rirorer::utils
