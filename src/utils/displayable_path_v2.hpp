#pragma once
// A folder written as one path an entry of the walk (path_tree_walk.hpp),
// relative to the printed folder:
//
//   (an empty line for the folder itself)
//   a.txt
//   README.md
//   src/
//   src/main.js
//   src/util/
//   src/util/x.js
//
// An entry's line joins the display names (the path's name, "/" after a
// folder, links followed) of the entry and its ancestors from the top down,
// leaving out every one whose path equals `root_path` (both normalised
// lexically); one "/" stands after each folder level. An empty `root_path`
// leaves out nothing and takes nothing in either: every line is empty.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "utils/path_tree_walk.hpp"

namespace rirorer::utils {

class DisplayablePathV2 {
 public:
  using Ptr = std::shared_ptr<const DisplayablePathV2>;

  // `path` is normalised lexically (os_path::pure_path_text); no file is touched.
  DisplayablePathV2(const std::string& path, Ptr parent, bool is_last);

  std::filesystem::path path;
  Ptr parent;
  bool is_last = false;
  int depth = 0;  // 0 without parent, else the parent's plus 1

  // The name of `path` ("" for "." and "/"), with "/" when it is a folder now.
  std::string displayname() const;
  std::string displayable(const std::string& root_path) const;

  static PathTreeWalk<DisplayablePathV2> make_tree(const std::string& root, Ptr parent = nullptr,
                                                   bool is_last = false, PathCriteria criteria = {});
  // One line a walk entry, each written as displayable(root) and ending
  // with a line feed.
  static std::string make_tree_str(const std::string& root, PathCriteria criteria = {});
  static std::string make_tree_str_with_filters(const std::string& root);
};

}  // namespace rirorer::utils
