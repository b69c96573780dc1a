#pragma once
// Prepares the project generator's file selection for improve mode without
// the operator: writes the selection file itself and switches the
// generator's editor step off.
//
//   FileSelector(project_path)       toml_path = project_path/.gpteng/file_selection.toml;
//                                    creates nothing
//   update_choosed_files(files)      the selection: `files` as given when not
//                                    empty, else the generator's current files
//                                    less the preprompt files; "\" becomes "/",
//                                    a repeated path keeps its first place.
//                                    Prints the map ({'a.js': 'selected'}),
//                                    writes COMMENT + LINTING_STRING + the TOML
//                                    table `files` (path = "selected") to
//                                    toml_path, created or emptied (.gpteng is
//                                    not created), then prints the TOML text
//   ask_for_files()                  the generator's own choice, dropped
//   avoid_open_with_default_editor() GPTE_TEST_MODE=True for every child
//                                    started afterwards (process::set_child_variable),
//                                    and the generator's editor hook replaced,
//                                    for the rest of the process, by one that
//                                    only logs, at debug level on the root
//                                    logger, that it leaves the file named
//                                    unopened; the hook it replaced is kept in
//                                    open_with_default_editor and never put back
//
// Failures (of the file system, of the generator's selector) reach the caller.
#include <filesystem>
#include <string>
#include <vector>

#include "support/project_generator/generator_file_selector.hpp"

namespace rirorer::utils {

class FileSelector {
 public:
  explicit FileSelector(std::filesystem::path project_path);

  std::filesystem::path project_path;
  std::string toml_path;
  project_generator::GeneratorFileSelector file_selector_gpte;
  project_generator::EditorHook open_with_default_editor;

  void update_choosed_files(const std::vector<std::string>& improve_files);
  void ask_for_files();
  void avoid_open_with_default_editor();
};

}  // namespace rirorer::utils
