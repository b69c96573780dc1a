#pragma once
// Where a run works and where it records itself: the work directory and the
// state directory a command starts from, and the state file
// ".pelverin_state" in the state directory.
//
//   HeldWorkdir held = resolve_workdir_self_hosted(options.workdir);   // locks, then writes the state file
//   ...
//   write_pelverin_state(held.folders.workdir, held.folders.state_dir, "SUCCESS", utc_now_iso8601_z());
//
// The state file holds, each line ending in a line feed:
//   workdir=<work directory>
//   task_status=<status of the last polled task, or nothing>
//   updated_at=<UTC time stamp YYYY-mm-ddTHH:MM:SSZ>     (only once a run has worked on a task)
//
// Paths leave these operations in their normal textual form: repeated and
// trailing separators and "." components removed, ".." and a leading "~"
// kept, relative paths kept relative.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workflow/setup/work_folder_lock.hpp"

namespace rirorer::core {
class Clock;
}
namespace rirorer::data {
class MockProjectPath;
}

namespace rirorer::workflow::setup {

// Folder name of a project copied into a fresh work directory
// (customer_repo, or customer_repo_1, customer_repo_2 ... for several).
inline constexpr std::string_view CUSTOMER_REPO = "customer_repo";
inline constexpr std::string_view PELVERIN_STATE_FILE = ".pelverin_state";
// The temporary files a write of the state file makes beside it (mkstemp's
// six characters), as a glob: a kill before their rename leaves one.
inline constexpr std::string_view PELVERIN_STATE_TEMPORARIES = ".pelverin_state.??????";
// Base folder when no work-directory argument is given.
inline constexpr std::string_view PELVERIN_WORKDIR_ENV = "PELVERIN_WORKDIR";
// A fresh work directory is this prefix and the local time as %Y%m%d_%H%M%S.
inline constexpr std::string_view WORKDIR_PREFIX = "workdir_rirorer_";

struct ResolvedWorkdir {
  std::string workdir;
  std::string state_dir;  // the folder that holds .pelverin_state

  bool operator==(const ResolvedWorkdir&) const = default;
};

// ---- Work directory ----
// Every InvalidValueError below is raised before anything is created or
// written; file-system errors reach the caller unchanged.

// A new "<base>/workdir_rirorer_<local time>" (an existing one of that name is
// reused), with the base folder as state directory. The base folder is
// `workdir` when non-empty, else $PELVERIN_WORKDIR when non-empty, else
// core::InvalidValueError naming both --workdir and PELVERIN_WORKDIR. Writes
// the state file with an empty status, keeping the previous time stamp.
ResolvedWorkdir resolve_workdir(const std::optional<std::string>& workdir);
ResolvedWorkdir resolve_workdir(const std::optional<std::string>& workdir, const core::Clock& clock);

// A work folder and this process's hold on it (work_folder_lock.hpp), for
// as long as the object lives.
struct HeldWorkdir {
  ResolvedWorkdir folders;
  WorkFolderLock lock;
};

// The base folder itself (created when missing, its content left alone) as
// work and state directory, locked for this process before anything is
// written into it; then removes the state file's temporaries that a kill
// left there (PELVERIN_STATE_TEMPORARIES, regular files only, each logged)
// and writes the state file. A folder another process holds fails with
// WorkFolderLock's error and is left unchanged. Only this road removes
// temporaries: elsewhere the state folder is a base folder that other runs
// share without a hold, where a temporary may be another run's write.
HeldWorkdir resolve_workdir_self_hosted(const std::optional<std::string>& workdir);

// An earlier run's work directory, with its parent folder ("." for a single
// relative component) as state directory; writes the state file there.
// core::InvalidValueError when `workdir` is absent or empty, or names no
// existing folder (the message naming --continue-run and the path).
ResolvedWorkdir resolve_workdir_continue(const std::optional<std::string>& workdir);

// The work directory of a testing run over checked-out projects: `workdir`
// when it names an existing folder, else the folder that holds the first
// project (existing or not). core::InvalidValueError naming project_paths
// for no projects. Creates, copies and writes nothing.
std::string resolve_workdir_with_mock_paths(const std::optional<std::string>& workdir,
                                            const std::vector<data::MockProjectPath>& mock_project_paths);

// A work directory with the given projects in it. When at least one project
// exists and `workdir` is empty or names nothing, the folder of the first
// existing project is the work directory (every existing project must lie
// directly in it) and nothing is created. Otherwise a new
// "<workdir>/workdir_rirorer_<local time>" receives a copy of each existing
// project as customer_repo[_n] (an empty folder for each missing one; one
// empty customer_repo for no projects). Returns the work directory and the
// project folders. Writes no state file.
std::pair<std::string, std::vector<std::string>> resolve_workdir_and_project_path(
    const std::string& workdir, const std::optional<std::vector<std::string>>& project_paths);
std::pair<std::string, std::vector<std::string>> resolve_workdir_and_project_path(
    const std::string& workdir, const std::optional<std::vector<std::string>>& project_paths,
    const core::Clock& clock);

// ---- State file ----

// Writes "<state_dir>/.pelverin_state" (the folder must exist). An absent or
// empty status writes "task_status=" with nothing after it. The time stamp is
// `updated_at` when given (even empty), else the one the existing file holds;
// without either there is no updated_at line. The new content goes to a
// temporary file in the same folder that then replaces the old file in one
// rename, so a crash leaves either the old or the new file, never a partial
// one (the temporary may stay: the self-hosted start removes it). Failures
// are the file system's errors; a failed write leaves the old file as it was.
void write_pelverin_state(const std::string& workdir, const std::string& state_dir,
                          const std::optional<std::string>& task_status = std::nullopt,
                          const std::optional<std::string>& updated_at = std::nullopt);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ", fraction of the second cut off.
std::string utc_now_iso8601_z();
std::string utc_now_iso8601_z(const core::Clock& clock);

// The value of the first line that begins "updated_at=" (lines stripped of
// surrounding white space; the value too), or none: no file, not a regular
// file, unreadable (logged at debug), no such line, or an empty value.
std::optional<std::string> read_existing_updated_at(const std::string& state_file);

}  // namespace rirorer::workflow::setup
