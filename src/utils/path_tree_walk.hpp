#pragma once
// The lazy walk of a folder that both file-tree printers share
// (displayable_path.hpp, displayable_path_v2.hpp), and their path filters.
//
// The walk produces its root's entry first, touching no file. Each folder is
// listed (all entries, hidden ones too), filtered by the criteria and sorted
// by the lower-cased text of the paths in code-point order (stable; folders
// are not put first) only when the walk first moves past that folder's own
// entry, so nothing is listed before the second entry is asked for. Each
// kept child gets is_last when it is the last kept one; a folder (links
// followed) is produced and then walked into, depth first. A folder that is
// already on the walk's path (the same device and inode as the root or an
// open folder, as a link back to an ancestor makes it) is produced but not
// entered again, so a cycle of links ends. Every error of the file system or
// of the criteria ends the walk and reaches the consumer; a listed path gone
// by the time of its folder test counts as a file.
//
// Entries keep their parents, so every produced entry stays printable after
// the walk is gone.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rirorer::utils {

// Whether a listed child belongs in the output; given the child's path.
using PathCriteria = std::function<bool(const std::string& path)>;

// False when the path's name (its last component) begins with ".".
bool is_not_hidden(const std::string& path);
// False when the name begins with "preprompts" or with "node_modules"
// (case-sensitive prefix tests).
bool exclude_paths(const std::string& path);
// is_not_hidden, then exclude_paths.
bool filter_paths(const std::string& path);

namespace detail {

// A folder's identity on disk.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// The identity of the folder at `path` (links followed); none when the path
// is no folder or does not exist.
std::optional<FolderIdentity> folder_identity(const std::string& path);

// The name of the path ("" for "." and "/") with "/" when it is a folder
// now (links followed).
std::string display_name(const std::filesystem::path& path);

// The paths of the folder's entries that `criteria` keeps (all when it is
// empty), sorted as described above. Listing errors are thrown.
std::vector<std::string> sorted_children(const std::string& folder, const PathCriteria& criteria);

}  // namespace detail

// Entry must be constructible as Entry(path text, shared_ptr<const Entry>
// parent, bool is_last) and offer its normalised `path`.
template <class Entry>
class PathTreeWalk {
 public:
  using EntryPtr = std::shared_ptr<const Entry>;

  PathTreeWalk(std::string root, EntryPtr parent, bool is_last, PathCriteria criteria)
      : root_(std::move(root)), parent_(std::move(parent)), is_last_(is_last), criteria_(std::move(criteria)) {}

  // The next entry in walk order, or nullptr after the last one.
  EntryPtr next() {
    if (!started_) {
      started_ = true;
      EntryPtr root = std::make_shared<const Entry>(root_, parent_, is_last_);
      frames_.push_back(Frame{root, {}, 0, false, {}});
      return root;
    }
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (!frame.listed) {
        const std::string folder = frame.entry->path.string();
        frame.identity = detail::folder_identity(folder);
        frame.children = detail::sorted_children(folder, criteria_);
        frame.listed = true;
      }
      if (frame.next_child == frame.children.size()) {
        frames_.pop_back();
        continue;
      }
      const std::string& child = frame.children[frame.next_child++];
      const bool last = frame.next_child == frame.children.size();
      EntryPtr entry = std::make_shared<const Entry>(child, frame.entry, last);
      const std::optional<detail::FolderIdentity> identity = detail::folder_identity(child);
      if (identity && !on_walk_path(*identity)) frames_.push_back(Frame{entry, {}, 0, false, {}});
      return entry;
    }
    return nullptr;
  }

 private:
  struct Frame {
    EntryPtr entry;
    std::vector<std::string> children;
    std::size_t next_child = 0;
    bool listed = false;
    std::optional<detail::FolderIdentity> identity;
  };

  bool on_walk_path(const detail::FolderIdentity& identity) const {
    for (const Frame& frame : frames_) {
      if (frame.identity == identity) return true;
    }
    return false;
  }

  std::string root_;
  EntryPtr parent_;
  bool is_last_;
  PathCriteria criteria_;
  bool started_ = false;
  std::vector<Frame> frames_;
};

// One line a produced entry, each ending with a line feed; `line` writes an
// entry's line. An error of the walk leaves with no text.
template <class Entry, class Line>
std::string tree_text(PathTreeWalk<Entry> walk, const Line& line) {
  std::string text;
  while (auto entry = walk.next()) text += line(*entry) + "\n";
  return text;
}

}  // namespace rirorer::utils
