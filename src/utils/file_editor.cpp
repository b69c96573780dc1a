/*
 * Tries editor programs one after another until one runs, blocking the caller while it is open. A
 * failed start arrives as a core::Error, which the helper turns into false so that the search
 * moves on to the next name.
 */
#include "utils/file_editor.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "support/core/errors.hpp"
#include "support/process/process.hpp"

namespace rirorer::utils {
namespace {

// Array order is the order of trial. The size must match the list: a shorter list would leave
// empty names that are then tried as programs.
constexpr std::array<std::string_view, 7> kCandidateEditors{"gedit", "notepad", "nvim", "write",
                                                            "nano",  "vim",     "emacs"};

// Runs the editor on the file until it exits; false when it cannot be started.
bool ran_editor(const std::string& editor, const std::filesystem::path& file_path) {
  try {
    // Inherited streams give terminal editors such as nano and vim the operator's own terminal.
    process::Process child = process::spawn({.argv = {editor, file_path.string()},
                                             .stdin_mode = process::StdinMode::Inherit,
                                             .stdout_mode = process::OutputMode::Inherit,
                                             .stderr_mode = process::OutputMode::Inherit});
    child.wait();
    // The exit status is not looked at, so an editor that quits with an error still ends the
    // search.
    return true;
  } catch (const core::Error&) {
    return false;
  }
}

}  // namespace

void open_with_default_editor(const std::filesystem::path& file_path) {
  const char* editor = std::getenv("EDITOR");
  if (editor && *editor && ran_editor(editor, file_path)) return;
  for (std::string_view candidate : kCandidateEditors) {
    if (ran_editor(std::string(candidate), file_path)) return;
  }
  std::cout << "No suitable text editor found. Please edit the file manually." << '\n' << std::flush;
}

}  // namespace rirorer::utils
