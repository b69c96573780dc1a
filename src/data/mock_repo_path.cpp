/*
 * Loads the list of local project clones from a file and checks it against a task's work folder
 * and repositories. from_file picks the format by suffix: .jsonl is read line by line with strict
 * members, anything else as one JSON document whose entries may carry extra members. The two
 * validate functions are separate steps that report the first problem by throwing, and return
 * nothing when all is well.
 */
#include "data/mock_repo_path.hpp"

#include <sys/stat.h>

#include <ostream>
#include <set>

#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::data {
namespace {

// Turns the JSON library's exception into the program's own error and adds the file name, which
// the parser does not know.
core::Json parse_json(std::string_view text, const std::string& filepath) {
  try {
    return core::parse_json(text);
  } catch (const nlohmann::json::exception& e) {
    throw core::InvalidValueError("Invalid JSON in " + core::py_repr(filepath) + ": " + e.what());
  }
}

// at() throws the library's own exception for an absent key, so both callers check that the key is
// there first.
std::string text_member(const core::Json& object, const char* key) {
  const core::Json& value = object.at(key);
  if (!value.is_string())
    throw core::InvalidValueError(std::string("MockProjectPath '") + key + "' must be a string, not " +
                                  value.type_name());
  return value.get<std::string>();
}

// A JSON Lines entry: the object's members are the constructor's arguments,
// so they must be exactly repo_name and path.
MockProjectPath line_entry(const core::Json& value) {
  if (!value.is_object())
    throw core::InvalidValueError(std::string("MockProjectPath needs an object per line, got ") + value.type_name());
  // Unknown members are looked for before missing ones: {"repo_name": "a", "dir": "b"} is reported
  // for 'dir', not for the absent path.
  for (const auto& [key, member] : value.items())
    if (key != "repo_name" && key != "path")
      throw core::InvalidValueError("MockProjectPath got an unexpected member " + core::py_repr(key));
  for (const char* key : {"repo_name", "path"})
    if (!value.contains(key)) throw core::InvalidValueError(std::string("MockProjectPath is missing the member '") + key + "'");
  return MockProjectPath(text_member(value, "repo_name"), text_member(value, "path"));
}

// An entry of a JSON document: repo_name and path by name, others ignored.
MockProjectPath document_entry(const core::Json& value) {
  if (!value.is_object())
    throw core::InvalidValueError(std::string("A project path entry must be an object, not ") + value.type_name());
  // A missing member is a KeyError here but an InvalidValueError in a JSON Lines entry, so a
  // caller that handles bad files has to expect both.
  for (const char* key : {"repo_name", "path"})
    if (!value.contains(key)) throw core::KeyError(core::py_repr(key));
  return MockProjectPath(text_member(value, "repo_name"), text_member(value, "path"));
}

// The lines of a text file read with universal newlines: "\n", "\r\n" and "\r" end a line.
std::vector<std::string> file_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      // Takes "\r\n" as one ending: without the skip, "a\r\nb" would yield an empty line between
      // "a" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // gathered.
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps a last line that has no line ending, while "a\n" still gives one line and not two.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// stat follows symbolic links, so a link to a folder counts as one; any failure of stat reads as
// no.
bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

MockProjectPath::MockProjectPath(std::string repo_name, const std::string& path)
    : repo_name_(std::move(repo_name)), path_(os_path::pure_path_text(path)) {}

std::vector<MockProjectPath> MockProjectPath::from_file(const std::string& filepath) {
  const std::string text = os_path::read_text_file(filepath);
  std::vector<MockProjectPath> entries;
  if (os_path::pure_path_suffix(filepath) == ".jsonl") {
    for (const std::string& line : file_lines(text)) {
      // Blank lines are skipped because an empty text is not valid JSON. A .jsonl file of blank
      // lines thus gives an empty list, while an empty file of another suffix is an error.
      if (core::py_strip(line).empty()) continue;
      entries.push_back(line_entry(parse_json(line, filepath)));
    }
    return entries;
  }
  const core::Json document = parse_json(text, filepath);
  if (document.is_object()) {
    entries.push_back(document_entry(document));
  } else if (document.is_array()) {
    for (const auto& element : document) entries.push_back(document_entry(element));
  } else {
    throw core::InvalidValueError("Project paths file " + core::py_repr(filepath) +
                                  " must hold a JSON object or a list of objects");
  }
  return entries;
}

std::string MockProjectPath::str() const { return repo_name_ + ":" + path_; }

std::string MockProjectPath::repr() const { return "MockProjectPath('" + repo_name_ + "', '" + path_ + "')"; }

std::ostream& operator<<(std::ostream& os, const MockProjectPath& entry) { return os << entry.repr(); }

void validate_mock_project_path(const std::string& workdir, const std::vector<MockProjectPath>& project_paths,
                                const std::vector<RepositoryIntegration>& repositories) {
  const std::string resolved_workdir = os_path::resolve_path(workdir);
  // The test for a whole path comes first, so that resolve_path is not called for a path that
  // fails it. Both sides are compared in resolved form, but the message shows them as given.
  for (const auto& entry : project_paths) {
    // A path that cannot name a file is as good as outside.
    const bool inside = os_path::is_whole_path(entry.path()) &&
                        os_path::is_within(os_path::resolve_path(entry.path()), resolved_workdir);
    if (!inside)
      throw core::InvalidValueError("Project '" + entry.repo_name() + "' path '" + entry.path() +
                                    "' is not inside workdir '" + workdir + "'");
  }
  // Entries that share a name collapse into one, and an entry no repository asks for is no error.
  std::set<std::string> names;
  for (const auto& entry : project_paths) names.insert(entry.repo_name());
  for (const auto& repository : repositories) {
    // Names are matched in short form: "acme/shop" needs an entry named "shop". "None" only fills
    // the message; a repository without a name is refused even if an entry is called "None".
    const std::string name = repository.formatted_repo_name().value_or("None");
    if (!repository.formatted_repo_name() || !names.contains(name))
      throw core::InvalidValueError("Repository '" + name + "' not found in project paths");
  }
}

void validate_project_clone(const std::string& path) {
  if (!is_folder(path)) throw core::InvalidValueError("Project path does not exist or is not a directory: " + path);
  // Existence is enough, as .git is a plain file rather than a folder in a linked worktree or a
  // submodule.
  if (!exists(path + "/.git"))
    throw core::InvalidValueError("Project path '" + path +
                                  "' is not a git clone (no .git found). Self-hosted mode requires the repo to be "
                                  "already cloned.");
}

}  // namespace rirorer::data
