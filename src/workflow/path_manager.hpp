#pragma once
// Where a run keeps its files: the work and state directories, the folder of
// the run's log file with its "ai_logs" subfolder, the application-log folder,
// the two tool folders, fresh temporary folders and one folder per customer
// repository; and the files a run puts into its work directory (the task's
// environment file, downloads, the operator's SSH keys).
//
//   PathManager paths(workdir, log_file, state_dir);   // creates <workdir>/application_logs
//   paths.copy_ssh_key();                             // once, at start-up
//   std::string temp = paths.create_temp();           // <workdir>/temp_<time>_<8 hex>
//
// Paths are plain strings. Joins put one "/" between two parts, and a part
// that is itself absolute replaces what came before; nothing is made
// absolute, normalised or resolved through links.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/constants.hpp"
#include "utils/pelverin_folders.hpp"
#include "utils/protected_paths.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow {

// The tool folders of a project and their lookup live with the folder names.
using utils::QUORVELTA_PATHS;
using utils::resolve_quorvelta_path;
inline constexpr std::string_view PROJECT_INFO_FILE_PATH = "project_info.json";
inline constexpr std::string_view ALL_TESTCASES_YAML_FILE_PATH = "all_test_cases.yaml";
inline constexpr std::string_view APPLICATION_LOGS_PATH = "application_logs";
inline constexpr std::string_view APPLICATION_RUN_SCRIPT_LOG_FILE = "application_run_script";
inline constexpr std::string_view AI_LOGS_PATH = "ai_logs";
using utils::ENVIRONMENT_FILE_NAME;
inline constexpr std::string_view DOWNLOADS_FOLDER = "downloads";
using utils::SSH_FOLDER;
// The run's temporary folders are "<prefix>_<time>_<8 hex>" (create_temp).
inline constexpr std::string_view TEMP_FOLDER_PREFIX = "temp";
// The self-hosted run's log folder inside the work directory when the
// operator names none.
inline constexpr std::string_view SELF_HOSTED_LOG_FOLDER = "rirorer-logs";

// Source folder of the operator's SSH keys: $QUORVELTA_SSH_DIR when the
// variable is present (even empty), else the user's home folder joined with
// ".ssh". Read once when the program starts.
extern const std::string SSH_DIR;
// The same choice, made from the environment as it is now.
std::string ssh_dir_from_environment();

// Limits of download_file. The defaults are generous for screenshots and
// reports; they only stop a server that sends without end or stalls.
struct DownloadLimits {
  std::uint64_t max_bytes = utils::DOWNLOAD_MAX_BYTES;
  std::chrono::milliseconds connect_timeout{30'000};
  // Longest stall of the transfer once connected.
  std::chrono::milliseconds read_timeout{60'000};
  std::chrono::milliseconds total_timeout{600'000};
  long max_redirects = 10;
};

class PathManager {
 public:
  // Creates `workdir`/application_logs (with missing parents) and nothing
  // else; an empty `state_dir` means the work directory. File-system errors
  // reach the caller.
  PathManager(std::string workdir, std::string log_file, std::optional<std::string> state_dir = std::nullopt);

  // Fields, fixed by the constructor.
  std::string workdir;
  std::string state_dir;
  std::string log_file;
  std::string log_path;  // folder part of log_file; "" when it has none
  std::vector<std::string> quorvelta_paths;  // <workdir>/pelverin, <workdir>/.qv-rirorer
  std::string application_log_path;          // <workdir>/application_logs
  // <workdir>/application_logs/application_run_script_<YYYYmmdd_HHMMSS>.log (not created)
  std::string application_run_script_log_file;
  std::string ai_log_path;  // <log_path>/ai_logs (not created)

  const std::string& get_workdir() const { return workdir; }
  const std::string& get_log_path() const { return log_path; }
  const std::string& get_ai_log_path() const { return ai_log_path; }
  const std::string& get_application_run_script_log_file() const { return application_run_script_log_file; }
  // application_log_path joined with the name; the file is not created.
  std::string get_full_log_file_path(const std::string& log_file_name) const;

  // A new folder "temp_<YYYY-mm-dd-HH-MM-SS-mmm>_<8 hex>" directly under workdir.
  std::string create_temp() const;
  // workdir joined with `repo_name`, created with its parents when missing.
  std::string create_project_dir(const std::string& repo_name) const;
  // "project_info.json" / "all_test_cases.yaml" in the first tool folder that
  // holds an entry of that name, else in the first tool folder. Creates nothing.
  std::string get_project_info_file_path() const;
  std::string get_all_test_cases_yaml_file_path() const;

  // ---- Files put into the work directory ----

  // Writes <workdir>/.env.pelverin: "NAME=value\n" for each named host
  // variable that is set and not empty (in the given order), a warn_ui line
  // for each other one; no names leave the file empty. A new file gets mode
  // 0600. Returns the path; file-system errors reach the caller.
  std::string create_environment_file(
      const std::optional<std::vector<std::string>>& environment_variable_names = std::nullopt) const;
  // Writes <workdir>/.env.pelverin from the pairs in order, each value with
  // its CR and LF characters removed. A new file gets mode 0600; an existing
  // one is emptied and keeps its mode. Returns the path.
  std::string create_environment_file_from_dict(const std::vector<std::pair<std::string, std::string>>& env_vars) const;

  // GETs an http or https `url` (redirects followed) over `http_client` into
  // <workdir>/downloads/<prefix>_<8 hex><extension of the URL's file name>.
  // The prefix is `filename_prefix` reduced to its last path component, else
  // the stem of the URL's file name, else "downloaded_file". Any failure (a
  // status of 400 or above, a limit exceeded, the connection, the file) logs
  // at warn_ui naming the URL and the reason, and gives nothing.
  std::optional<std::string> download_file(http::HttpClient& http_client, const std::string& url,
                                           const std::optional<std::string>& filename_prefix = std::nullopt) const;
  std::optional<std::string> download_file(http::HttpClient& http_client, const std::string& url,
                                           const std::optional<std::string>& filename_prefix,
                                           const DownloadLimits& limits) const;

  // Copies the regular files of SSH_DIR into <workdir>/.ssh (folder mode
  // 0700, files 0600 with the source's times), unless that folder already
  // holds a regular file or the source is missing. Lists both folders in the
  // log before and after. Other file-system errors reach the caller.
  void copy_ssh_key() const;
  void copy_ssh_key(const std::string& ssh_source) const;

  // Logs at info what `dir_path` holds: a header naming `label`, the path and
  // the number of entries, then one line per entry sorted by name with its
  // kind and size; or one line saying that it does not exist, is not a
  // folder, or is empty.
  static void log_dir_contents(const std::string& dir_path, const std::string& label);
};

}  // namespace rirorer::workflow
