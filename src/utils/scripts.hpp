#pragma once
// Starting a project that comes with a shell start script on Windows: the
// script rewritten line by line into "run.bat" or "run.ps1" beside it, and
// the runs of a batch file through cmd.exe and of a PowerShell script
// through PowerShell.exe, each waiting for the child's end without a
// time-out. Plain functions; debug lines go to the root logger.
//
// Converting keeps every line but blank and comment lines, trimmed, with its
// beginning replaced by the first row of command_map that it starts with;
// nothing else of the shell language is translated.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rirorer::utils {

struct CommandMapRow {
  std::string_view beginning;    // as a line of a shell script begins
  std::string_view replacement;  // what replaces that beginning
};

// Tried in this order; the first two keep such lines as they are.
inline constexpr std::array<CommandMapRow, 4> command_map = {{
    {"pip install", "pip install"},
    {"python", "python"},
    {"wait", "timeout /t 1 >nul"},
    {"source venv/bin/activate", "venv\\Scripts\\Activate.ps1"},
}};

struct BatchRunResult {
  std::string result;  // standard output, UTF-8
  std::string errors;  // standard error, the bytes as captured
  int exit_status = 0;  // the exit code (minus the signal that ended the child)
  friend bool operator==(const BatchRunResult&, const BatchRunResult&) = default;
};

// The folder of a file path, from its text alone: "." for a bare name.
std::filesystem::path extract_directory(const std::filesystem::path& file_path);

// Writes the conversion of `sh_file` into `bat_file` (created or emptied),
// one line break after each kept line. A missing or unreadable script
// fails before the target is opened.
void convert_sh_to(const std::filesystem::path& sh_file, const std::filesystem::path& bat_file);

// Convert into "run.bat" / "run.ps1" in the script's folder; the path written.
std::filesystem::path convert_sh_script_to_bat(const std::filesystem::path& run_sh_path);
std::filesystem::path convert_sh_script_to_ps1(const std::filesystem::path& run_sh_path);

// `cmd.exe /c <script_path>` in `work_dir` (this program's folder when
// absent), the script path one argument. A batch file cmd.exe cannot find is
// its own message and exit code; core::DecodeError when standard output is
// not UTF-8; a start failure (no cmd.exe, no such folder) as
// process::spawn raises it.
BatchRunResult run_bat_script(const std::filesystem::path& script_path,
                              const std::optional<std::filesystem::path>& work_dir = std::nullopt);

// `PowerShell.exe -Command <script_path>` in `work_dir`, its output going to
// this program's standard output as it comes; the exit code is only logged.
void run_powershel_script(const std::filesystem::path& script_path,
                          const std::optional<std::filesystem::path>& work_dir = std::nullopt);

// On Windows: the conversion to "run.bat", then run_bat_script("run.bat")
// in the script's folder. Elsewhere nothing: no file, no child.
std::optional<BatchRunResult> run_script(const std::filesystem::path& run_sh_path);

}  // namespace rirorer::utils
