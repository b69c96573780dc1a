/*
 * Walks a project folder for its visible regular files and holds one editor hook for the whole
 * process, read and replaced under a mutex and independent of any selector object.
 */
#include "support/project_generator/generator_file_selector.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::project_generator {
namespace {

std::mutex editor_hook_mutex;
EditorHook& process_editor_hook() {
  static EditorHook hook;
  return hook;
}

}  // namespace

GeneratorFileSelector::GeneratorFileSelector(std::filesystem::path project_path)
    : project_path_(std::move(project_path)) {}

std::vector<std::string> GeneratorFileSelector::get_current_files(const std::filesystem::path& project_path) const {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code error;
  auto it = fs::recursive_directory_iterator(project_path, error);
  // A failed increment sets error and ends the walk, and the throw below then discards the partial
  // list. An error from a type query inside the loop is overwritten by the next increment, so that
  // entry is merely not listed.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with('.')) {
      // Skipping the entry alone would still let the walk enter the hidden folder and list its
      // files.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error)) files.push_back(it->path().lexically_relative(project_path).generic_string());
  }
  if (error) core::throw_os_error(error.value(), "Cannot list the files of " + project_path.string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> GeneratorFileSelector::ask_for_files() const { return get_current_files(project_path_); }

EditorHook GeneratorFileSelector::open_with_default_editor() {
  // The hook is copied under the lock and called by the caller after it is released, so a hook may
  // itself set another.
  std::lock_guard lock(editor_hook_mutex);
  return process_editor_hook();
}

void GeneratorFileSelector::set_open_with_default_editor(EditorHook hook) {
  std::lock_guard lock(editor_hook_mutex);
  process_editor_hook() = std::move(hook);
}

}  // namespace rirorer::project_generator
