#pragma once
// A set of project files by name, each with its whole text, in the order in
// which the names were first set. Names are texts or filesystem paths, and
// the two stay distinct keys even when they spell the same file; wherever a
// name is written out, its text form is used (a path's parts joined by "/").
//
//   set(name, text)        appends a new name, replaces the text of a present
//                          one in its place
//   set_item(key, value)   the same for values typed only at run time (JSON):
//                          a key that is no text (tested first) or a value
//                          that is no text is a core::TypeError saying what
//                          it must be; the map stays unchanged
//   to_chat()              every file with numbered lines in one fenced block
//   to_log()               every file under a header line, unnumbered
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::utils {

// A file's name as it was given: a text or a filesystem path, two kinds of
// key that never compare equal.
class FileName {
 public:
  FileName(std::string text) : value_(std::move(text)) {}
  FileName(const char* text) : value_(std::string(text)) {}
  FileName(std::string_view text) : value_(std::string(text)) {}
  FileName(std::filesystem::path path) : value_(std::move(path)) {}

  const std::variant<std::string, std::filesystem::path>& value() const { return value_; }
  bool operator==(const FileName&) const = default;
  bool operator<(const FileName& other) const { return value_ < other.value_; }

 private:
  std::variant<std::string, std::filesystem::path> value_;
};

class FilesDict {
 public:
  using Key = FileName;
  using Entry = std::pair<Key, std::string>;

  FilesDict() = default;
  // Holds the entries in their order (a repeated name keeps its first place
  // and its last text), without the checks of set_item.
  explicit FilesDict(std::vector<Entry> entries);

  void set(Key name, std::string text);
  void set_item(const core::Json& key, const core::Json& value);

  // The text under exactly that name, or nullptr.
  const std::string* find(const Key& name) const;
  std::string get(const Key& name, std::string default_text = {}) const;
  bool contains(const Key& name) const { return find(name) != nullptr; }
  // Removes the name; false when it was not there.
  bool erase(const Key& name);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  explicit operator bool() const { return !entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  std::string to_chat() const;
  std::string to_log() const;

  bool operator==(const FilesDict& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
  std::map<Key, std::size_t> index_;  // name -> place in entries_
};

// The name as it is written out: a text as it is, a path's parts joined by
// "/" (a root first, "." parts and empty parts left out; "." for no part).
std::string key_text(const FilesDict::Key& name);

// The text cut at every line feed (and only there), numbered from 1; a
// carriage return stays on its line, and a final line feed gives a last,
// empty line, as does an empty text.
std::map<int, std::string> file_to_lines_dict(std::string_view file_content);

}  // namespace rirorer::utils
