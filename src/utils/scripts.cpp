/*
 * Turns a shell start script into a Windows batch or PowerShell file beside it and runs such files
 * as child processes. The whole script is read, cut into lines, and each kept line is rewritten
 * and written out at once. run_script chains the two halves on Windows: it converts first, then
 * starts the result with the script's folder as working directory. Both runners pass their options
 * through without_worker_credentials before the child starts, and both block until it ends. The
 * batch runner captures the output for its caller, the PowerShell runner lets it pass through.
 */
#include "utils/scripts.hpp"

#include <cerrno>
#include <fstream>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/process.hpp"
#include "utils/os_platform.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::utils {

namespace fs = std::filesystem;

namespace {

// The lines of a text; a line ends at LF, CR LF or a lone CR.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break: for "a\r\nb" the break is found at 1 and the next line starts at
    // 3. A lone CR or LF moves on by one, so "a\n\nb" yields an empty line in between. A break at
    // the very end adds no further line.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The converted line, or nothing for a blank or comment line.
std::optional<std::string> convert_line(std::string_view line) {
  std::string text = core::py_strip(line);
  // Stripping comes first, so an indented "#" line is dropped too, as is a "#!" first line. The
  // empty test must precede front().
  if (text.empty() || text.front() == '#') return std::nullopt;
  // The first matching row decides, and whatever follows the beginning is kept: "python3 app.py"
  // matches "python" and comes out unchanged.
  for (const auto& row : command_map)
    if (text.starts_with(row.beginning)) return std::string(row.replacement) + text.substr(row.beginning.size());
  return text;
}

fs::path convert_beside(const fs::path& run_sh_path, std::string_view target_name) {
  const fs::path target = extract_directory(run_sh_path) / target_name;
  logging::root_logger().debug("run_bat_path: {}", target.string());
  convert_sh_to(run_sh_path, target);
  return target;
}

int exit_status_of(const process::ExitStatus& status) {
  // An exit code is passed on as it is; a child ended by signal 9 gives -9, and a status with
  // neither gives 0.
  return status.code ? *status.code : -status.signal.value_or(0);
}

}  // namespace

fs::path extract_directory(const fs::path& file_path) {
  fs::path folder = file_path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

void convert_sh_to(const fs::path& sh_file, const fs::path& bat_file) {
  // Reading completes before the target is truncated, so a failed read leaves an earlier target as
  // it was.
  const std::string script = os_path::read_text_file(sh_file.string());
  std::ofstream out(bat_file, std::ios::out | std::ios::trunc);
  if (!out) core::throw_os_error(errno, "Cannot write " + bat_file.string());
  for (std::string_view line : text_lines(script))
    if (auto converted = convert_line(line)) out << *converted << '\n';
  // Buffered text may fail only when it reaches the file; without this flush the check below would
  // miss that, since the stream's destructor reports nothing.
  out.flush();
  if (!out) core::throw_os_error(errno, "Cannot write " + bat_file.string());
}

fs::path convert_sh_script_to_bat(const fs::path& run_sh_path) { return convert_beside(run_sh_path, "run.bat"); }

fs::path convert_sh_script_to_ps1(const fs::path& run_sh_path) { return convert_beside(run_sh_path, "run.ps1"); }

BatchRunResult run_bat_script(const fs::path& script_path, const std::optional<fs::path>& work_dir) {
  process::SpawnOptions options{.argv = {"cmd.exe", "/c", script_path.string()}, .stdin_mode = process::StdinMode::Inherit};
  if (work_dir) options.cwd = work_dir->string();
  auto run = process::run(without_worker_credentials(std::move(options)));
  const int exit_status = exit_status_of(run.status);
  // Checked only after the child has ended, whatever its exit status. Standard error is not
  // checked: the caller gets its raw bytes, and only the log line gets a repaired copy.
  if (!core::is_valid_utf8(run.stdout_text))
    throw core::DecodeError("'utf-8' codec can't decode the standard output of " + script_path.string());
  logging::root_logger().debug("run_bat exit_status: {} result {} errors {}", exit_status, run.stdout_text,
               core::replace_invalid_utf8(run.stderr_text));
  return {std::move(run.stdout_text), std::move(run.stderr_text), exit_status};
}

void run_powershel_script(const fs::path& script_path, const std::optional<fs::path>& work_dir) {
  process::SpawnOptions options{.argv = {"PowerShell.exe", "-Command", script_path.string()},
                                .stdin_mode = process::StdinMode::Inherit,
                                .stdout_mode = process::OutputMode::Inherit,
                                .stderr_mode = process::OutputMode::Merge};
  if (work_dir) options.cwd = work_dir->string();
  auto child = process::spawn(without_worker_credentials(std::move(options)));
  const auto status = child.wait();
  // The output went straight to this program's standard output; nothing of
  // it is kept here.
  const std::string captured;
  // wait may return no status; a default one then stands in so that the line can still be logged.
  logging::root_logger().debug("run_bat exit_status: {} result {}", exit_status_of(status.value_or(process::ExitStatus{})),
                              captured);
}

std::optional<BatchRunResult> run_script(const fs::path& run_sh_path) {
  if (!is_windows()) return std::nullopt;
  const fs::path folder = extract_directory(run_sh_path);
  const fs::path target = folder / "run.bat";
  logging::root_logger().debug("run_bat_path: {}", target.string());
  convert_sh_to(run_sh_path, target);
  // The bare name is resolved in the child's working directory. For "app/run.sh" the child runs in
  // "app", where the relative path "app/run.bat" would point to "app/app/run.bat".
  return run_bat_script("run.bat", folder);
}

}  // namespace rirorer::utils
