/*
 * Builds a project's file selection, writes it as TOML and echoes it to standard output. The paths
 * come from the caller or, when none are given, from the generator's selector, then pass through
 * slash conversion and removal of duplicates before both the printed map and the TOML are made
 * from the same list. Turning the editor off is a separate step that changes process-wide state,
 * not just this object.
 */
#include "utils/file_selector.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/process.hpp"
#include "utils/file_selector_detail.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {
namespace {

// Paths with "/" only, each once, at its first place.
std::vector<std::string> distinct_slash_paths(const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  // Taken by value because the path is rewritten. Conversion comes before the search, so
  // "src\a.js" and "src/a.js" count as one path.
  for (std::string path : files) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

// The map as Python prints a dict: {'a.js': 'selected', 'b.js': 'selected'}.
std::string selection_repr(const std::vector<std::string>& paths) {
  std::string text = "{";
  for (const std::string& path : paths) {
    // A size above 1 means an entry already follows the opening brace.
    if (text.size() > 1) text += ", ";
    text += core::py_repr(path) + ": 'selected'";
  }
  return text + "}";
}

}  // namespace

namespace detail {

std::vector<std::string> remove_preprompt_files(const std::vector<std::string>& files) {
  std::vector<std::string> kept;
  for (const std::string& file : files) {
    // Only the start of the path counts: " preprompt/x" is dropped, "src/preprompt" is kept.
    if (!core::py_strip(file).starts_with("preprompt")) kept.push_back(file);
  }
  return kept;
}

std::string selection_toml(const std::vector<std::string>& paths) {
  // The writer orders a table's keys itself: each entry is written on its
  // own so that the selection keeps its order.
  std::string text = "[files]\n";
  for (const std::string& path : paths) {
    toml::table entry;
    // The path goes in as one literal key, so the dot in "a.js" does not split it into nested
    // tables.
    entry.insert(path, "selected");
    std::ostringstream line;
    line << entry;
    text += line.str() + "\n";
  }
  return text;
}

}  // namespace detail

// The parameter hides the member of the same name and has been moved from, so later initialisers
// read this->project_path. This relies on project_path being declared first in the class.
FileSelector::FileSelector(std::filesystem::path project_path)
    : project_path(std::move(project_path)),
      toml_path(os_path::join(os_path::join(this->project_path.string(), ".gpteng"), "file_selection.toml")),
      file_selector_gpte(this->project_path) {}

void FileSelector::update_choosed_files(const std::vector<std::string>& improve_files) {
  // Only the generator's list is filtered for preprompt files; a list given by the caller is used
  // whole. If filtering leaves nothing, an empty `files` table is still written.
  const std::vector<std::string> chosen =
      improve_files.empty() ? detail::remove_preprompt_files(file_selector_gpte.get_current_files(project_path))
                            : improve_files;
  const std::vector<std::string> paths = distinct_slash_paths(chosen);
  std::cout << selection_repr(paths) << '\n' << std::flush;
  const std::string toml_text = detail::selection_toml(paths);
  // An exception here leaves the map already printed but the TOML text not.
  write_text(toml_path, std::string(project_generator::GeneratorFileSelector::COMMENT) +
                            std::string(project_generator::GeneratorFileSelector::LINTING_STRING) + toml_text);
  std::cout << toml_text << '\n' << std::flush;
}

void FileSelector::ask_for_files() { file_selector_gpte.ask_for_files(); }

void FileSelector::avoid_open_with_default_editor() {
  process::set_child_variable("GPTE_TEST_MODE", "True");
  // The current hook must be saved before the setter below replaces it.
  open_with_default_editor = project_generator::GeneratorFileSelector::open_with_default_editor();
  // The lambda captures nothing, so it stays valid after this FileSelector is gone.
  project_generator::GeneratorFileSelector::set_open_with_default_editor([](const std::string& file_path) {
    logging::root_logger().debug("Avoid opening file {} with default editor", file_path);
  });
}

}  // namespace rirorer::utils
