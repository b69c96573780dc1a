#pragma once
// Our stand-in for the outside project generator's file selector: what the
// worker's FileSelector (utils/file_selector.hpp) needs of it, and nothing
// more.
//
//   COMMENT, LINTING_STRING   the header of a selection file, TOML comment lines
//   get_current_files(p)      the regular files below p, relative, with "/",
//                             in code-point order; hidden files and folders
//                             (".gpteng" among them) are left out
//   ask_for_files()           the current files of the project; asks nobody
//   editor hook               shared by every selector of the process: what a
//                             selector calls with a file it wants the operator
//                             to edit; none at first
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::project_generator {

// Called with the path of a file to edit.
using EditorHook = std::function<void(const std::string& file_path)>;

class GeneratorFileSelector {
 public:
  static constexpr std::string_view COMMENT =
      "# The files the generator works on in improve mode. Each line under [files]\n"
      "# names one file of the project, relative to its folder; delete a line to leave\n"
      "# that file out.\n";
  static constexpr std::string_view LINTING_STRING = "# Formatting of the selected files: off\n";

  explicit GeneratorFileSelector(std::filesystem::path project_path);

  const std::filesystem::path& project_path() const { return project_path_; }

  std::vector<std::string> get_current_files(const std::filesystem::path& project_path) const;
  std::vector<std::string> ask_for_files() const;

  // The hook in force for every selector, and its replacement.
  static EditorHook open_with_default_editor();
  static void set_open_with_default_editor(EditorHook hook);

 private:
  std::filesystem::path project_path_;
};

}  // namespace rirorer::project_generator
