/*
 * Loads project files as text and finds paths by shell-style patterns. A load looks in the shared
 * dictionary first, then reads the disk and stores the text under the path it was asked for. A
 * path starting with "@" becomes a pattern for glob_below, whose first hit is read, so the sorted
 * order of the walk decides which file wins. The walk matches one pattern part per folder level,
 * while "**" spans levels.
 */
#include "workflow/file_context_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "helper/function_handler/function_extractor.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"
#include "utils/paths.hpp"

namespace rirorer::helper::function_handler {
namespace fs = std::filesystem;
namespace {

// ---- shell-style names --------------------------------------------------------------

bool has_wildcard(std::string_view part) { return part.find_first_of("*?[") != std::string_view::npos; }

// One bracket expression at pattern[at] ('['); the index after it and whether
// `c` is in its set. No closing ']' makes the '[' an ordinary character.
std::optional<std::pair<std::size_t, bool>> bracket(const std::u32string& pattern, std::size_t at, char32_t c) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && pattern[i] == U'!';
  if (negated) ++i;
  const std::size_t first = i;
  bool in_set = false;
  for (; i < pattern.size(); ++i) {
    // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a".
    if (pattern[i] == U']' && i > first) return std::pair{i + 1, in_set != negated};
    // In "[a-c]" the range is read at "a" and i skips to "c"; in "[a-]" the "-" is an ordinary
    // member.
    if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
      in_set = in_set || (pattern[i] <= c && c <= pattern[i + 2]);
      i += 2;
    } else {
      in_set = in_set || pattern[i] == c;
    }
  }
  return std::nullopt;
}

// fnmatch of one name: "*" any run, "?" one character, "[...]" one of a set
// ("[!...]" none of it); case counts.
bool name_matches(const std::u32string& pattern, const std::u32string& name) {
  std::size_t p = 0, n = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;  // pattern after '*', name position
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = std::pair{++p, n};
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == U'[') {
        if (auto set = bracket(pattern, p, name[n])) {
          if (set->second) {
            p = set->first;
            ++n;
            continue;
          }
        } else if (name[n] == U'[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pattern[p] == U'?' || pattern[p] == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (!star) return false;
    // A mismatch goes back to the latest "*" and lets it take one more character. With "*ab" on
    // "aab", "b" fails against the second "a", the star takes the first "a", and "ab" then
    // matches.
    p = star->first;
    n = ++star->second;
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The entries of a folder, sorted by name; none when it cannot be listed.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) entries.push_back(*it);
  // Directory order is unspecified; sorting makes the results repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// The folder and every folder below it that is neither hidden nor a link, in pre-order.
void folders_below(const fs::path& folder, std::vector<fs::path>& out) {
  out.push_back(folder);
  for (const fs::directory_entry& entry : sorted_entries(folder)) {
    std::error_code error;
    // Skipping links keeps a link to a parent folder from causing endless recursion.
    if (is_hidden(entry.path().filename().string()) || entry.is_symlink(error) || !entry.is_directory(error)) continue;
    folders_below(entry.path(), out);
  }
}

// Walks the pattern parts recursively; `index` is the part matched against the names in `base`.
// There must be at least one part, since expand reads parts_[index] at once. With several "**"
// parts a path can be added more than once.
class GlobWalk {
 public:
  explicit GlobWalk(std::vector<std::string> parts) : parts_(std::move(parts)) {}

  void expand(const fs::path& base, std::size_t index, std::vector<std::string>& out) const {
    const bool last = index + 1 == parts_.size();
    const std::string& part = parts_[index];
    if (part == "**") {
      std::vector<fs::path> folders;
      folders_below(base, folders);
      for (const fs::path& folder : folders) {
        if (last) {
          if (folder != base) out.push_back(folder.string());
        } else {
          expand(folder, index + 1, out);
        }
      }
      return;
    }
    if (!has_wildcard(part)) {
      const fs::path next = base / part;
      std::error_code error;
      // The last part may name anything, even a link whose target is gone; an earlier part must be
      // a folder, links followed.
      if (last ? fs::exists(fs::symlink_status(next, error)) : is_folder(next)) follow(next, index, out);
      return;
    }
    const std::u32string pattern = core::code_points(part);
    for (const fs::directory_entry& entry : sorted_entries(base)) {
      const std::string name = entry.path().filename().string();
      // A wildcard part matches a hidden name only when it starts with a dot itself, as ".e*"
      // does.
      if (is_hidden(name) && !is_hidden(part)) continue;
      if (!last && !is_folder(entry.path())) continue;
      if (name_matches(pattern, core::code_points(name))) follow(entry.path(), index, out);
    }
  }

 private:
  void follow(const fs::path& next, std::size_t index, std::vector<std::string>& out) const {
    if (index + 1 == parts_.size()) {
      out.push_back(next.string());
    } else {
      expand(next, index + 1, out);
    }
  }

  std::vector<std::string> parts_;
};

}  // namespace

std::vector<std::string> glob_below(const std::string& root, std::string_view pattern) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = pattern.find('/', start);
    const std::string_view part = pattern.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::vector<std::string> out;
  if (parts.empty()) return out;
  GlobWalk(std::move(parts)).expand(fs::path(root.empty() ? "." : root), 0, out);
  return out;
}

std::vector<std::string> glob_re(std::string_view pattern, const std::vector<std::string>& strings) {
  const regex::Regex compiled(pattern);
  std::vector<std::string> matching;
  for (const std::string& text : strings) {
    // Only a match at the start counts, and it may end early: "ab" keeps "abc" and drops "xab".
    auto match = compiled.search(text);
    if (match && match->start() == 0) matching.push_back(text);
  }
  return matching;
}

// A given dictionary is shared with the caller, so texts already in it are served instead of the
// disk; null gives a new one.
FileContextManager::FileContextManager(std::string project_path, std::shared_ptr<utils::FilesDict> reviewed_files)
    : project_path_(std::move(project_path)),
      reviewed_files_(reviewed_files ? std::move(reviewed_files) : std::make_shared<utils::FilesDict>()) {}

std::string FileContextManager::load_content(const std::string& relative_file_path) {
  std::string text = internal_load_content(relative_file_path);
  // Each path the callback is asked for also lands in reviewed_files_. It uses
  // internal_load_content, so those loads start no further scan from here.
  get_used_functions(text, [this](const std::string& path) { return internal_load_content(path); });
  return text;
}

std::string FileContextManager::internal_load_content(const std::string& relative_file_path) {
  // An empty text counts as not held, so such a file is read again on each load.
  if (const std::string* held = reviewed_files_->find(relative_file_path); held && !held->empty()) return *held;
  std::string text = relative_file_path.starts_with('@')
                         ? load_with_alias(relative_file_path)
                         : utils::get_file_content((fs::path(project_path_) / relative_file_path).string());
  reviewed_files_->set(relative_file_path, text);
  return text;
}

std::string FileContextManager::load_with_alias(const std::string& relative_file_path) const {
  std::string pattern;
  for (char c : relative_file_path) pattern += c == '@' ? std::string("**") : std::string(1, c);
  pattern += ".*";
  const std::vector<std::string> matches = glob_below(project_path_, pattern);
  if (matches.empty()) {
    throw core::FileNotFoundError("No file below " + core::py_repr(project_path_) + " matches " +
                                  core::py_repr(pattern));
  }
  return utils::get_file_content(matches.front());
}

}  // namespace rirorer::helper::function_handler
