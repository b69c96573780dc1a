#pragma once
// Opens one file in a text editor for the operator and returns when the
// editor has exited.
//
// The editor that EDITOR names comes first (its whole value is the program's
// name, never split at blanks; unset or empty: skipped), then "gedit",
// "notepad", "nvim", "write", "nano", "vim" and "emacs". Each is started
// without a shell, found on PATH, with the file as its one argument and this
// program's environment and standard streams, and waited for without a
// time-out. The first that starts ends the call, whatever its exit status; a
// program that cannot be started is passed over in silence. When none
// starts, a line on standard output asks the operator to edit the file by
// hand. Nothing is thrown.
#include <filesystem>

namespace rirorer::utils {

void open_with_default_editor(const std::filesystem::path& file_path);

}  // namespace rirorer::utils
