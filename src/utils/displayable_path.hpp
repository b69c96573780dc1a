#pragma once
// A folder drawn as an indented tree with box-drawing connectors, one line
// an entry of the walk (path_tree_walk.hpp):
//
//   proj/
//   ├── a.txt
//   ├── README.md
//   └── src/
//       ├── main.js
//       └── util/
//           └── x.js
//
// An entry's line is its display name (the path's name, "/" after a folder,
// links followed) behind its connector ("└──" for the last child of its
// folder, else "├──") and a blank, after one filler for each ancestor below
// the walk's root: four blanks under an ancestor that is the last child of
// its folder, "│   " under one that is not. An entry without a parent is
// its display name alone.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "utils/path_tree_walk.hpp"

namespace rirorer::utils {

class DisplayablePath {
 public:
  using Ptr = std::shared_ptr<const DisplayablePath>;

  static constexpr std::string_view display_filename_prefix_middle = "├──";
  static constexpr std::string_view display_filename_prefix_last = "└──";
  // The filler under an ancestor that is the last child of its folder.
  static constexpr std::string_view display_parent_prefix_middle = "    ";
  // The filler under an ancestor that is not.
  static constexpr std::string_view display_parent_prefix_last = "│   ";

  // `path` is normalised lexically (os_path::pure_path_text); no file is touched.
  DisplayablePath(const std::string& path, Ptr parent, bool is_last);

  std::filesystem::path path;
  Ptr parent;
  bool is_last = false;
  int depth = 0;  // 0 without parent, else the parent's plus 1

  // The name of `path` ("" for "." and "/"), with "/" when it is a folder now.
  std::string displayname() const;
  std::string displayable() const;

  // The walk of `root`; with a parent its first entry hangs below it. An
  // empty criteria keeps every entry.
  static PathTreeWalk<DisplayablePath> make_tree(const std::string& root, Ptr parent = nullptr, bool is_last = false,
                                                 PathCriteria criteria = {});
  // One line a walk entry, each ending with a line feed.
  static std::string make_tree_str(const std::string& root, PathCriteria criteria = {});
  static std::string make_tree_str_with_filters(const std::string& root);
};

}  // namespace rirorer::utils
