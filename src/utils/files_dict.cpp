/*
 * Keeps files in first-set order in a vector, with a map from name to vector position for lookup.
 * Both containers hold the same names, and each change must update the two together. The text
 * renderings walk the vector, so their output follows insertion order, and equality depends on
 * that order too.
 */
#include "utils/files_dict.hpp"

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::utils {

FilesDict::FilesDict(std::vector<Entry> entries) {
  for (Entry& entry : entries) set(std::move(entry.first), std::move(entry.second));
}

void FilesDict::set(Key name, std::string text) {
  if (auto found = index_.find(name); found != index_.end()) {
    entries_[found->second].second = std::move(text);
    return;
  }
  // The position is the size before the append. The name is copied into the index first because
  // the next line moves it away.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(text));
}

void FilesDict::set_item(const core::Json& key, const core::Json& value) {
  if (!key.is_string()) throw core::TypeError("Keys must be strings or Path's");
  if (!value.is_string()) throw core::TypeError("Values must be strings");
  set(key.get<std::string>(), value.get<std::string>());
}

// The pointer refers into the vector, so adding or erasing a name can invalidate it.
const std::string* FilesDict::find(const Key& name) const {
  auto found = index_.find(name);
  return found == index_.end() ? nullptr : &entries_[found->second].second;
}

std::string FilesDict::get(const Key& name, std::string default_text) const {
  const std::string* text = find(name);
  return text ? *text : std::move(default_text);
}

bool FilesDict::erase(const Key& name) {
  auto found = index_.find(name);
  if (found == index_.end()) return false;
  // Copied out because erasing from the index invalidates the iterator.
  const std::size_t place = found->second;
  index_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(place));
  // Later entries have moved down by one: erasing a from a, b, c turns places 1 and 2 into 0 and
  // 1. Without this, lookups would return a neighbour's text.
  for (auto& [key, at] : index_) {
    if (at > place) --at;
  }
  return true;
}

// A file a.txt holding "x\ny" gives the lines "File: a.txt", "1 x", "2 y" and a blank one, all
// inside the fence.
std::string FilesDict::to_chat() const {
  std::string chat;
  for (const auto& [name, text] : entries_) {
    chat += "File: " + key_text(name) + "\n";
    for (const auto& [number, line] : file_to_lines_dict(text)) chat += std::to_string(number) + " " + line + "\n";
    chat += "\n";
  }
  return "```\n" + chat + "```";
}

std::string FilesDict::to_log() const {
  std::string log;
  for (const auto& [name, text] : entries_) log += "File: " + key_text(name) + "\n" + text + "\n";
  return log;
}

std::string key_text(const FilesDict::Key& name) {
  if (const std::string* text = std::get_if<std::string>(&name.value())) return *text;
  const std::filesystem::path& path = std::get<std::filesystem::path>(name.value());
  std::string out = path.has_root_directory() ? "/" : "";
  bool first = true;
  for (const std::filesystem::path& part : path.relative_path()) {
    // A trailing slash yields an empty part, so "a/./b/" comes out as "a/b"; ".." parts are kept.
    if (part.empty() || part == ".") continue;
    out += (first ? "" : "/") + part.string();
    first = false;
  }
  return out.empty() ? "." : out;
}

std::map<int, std::string> file_to_lines_dict(std::string_view file_content) {
  std::map<int, std::string> lines;
  int number = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = file_content.find('\n', start);
    // npos as the count takes the rest of the text, which is the last line.
    lines.emplace(number++, std::string(file_content.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return lines;
    // May equal the text's length after a final line feed; find and substr both accept that,
    // giving the empty last line.
    start = end + 1;
  }
}

}  // namespace rirorer::utils
