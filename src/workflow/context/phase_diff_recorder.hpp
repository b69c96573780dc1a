#pragma once
// Records what each code-changing step of the coding agent changed in the
// task's repositories, and which earlier changes of the same AI iteration
// it undid.
//
// Around one run of the step: a SHA-256 fingerprint of every modified file
// (staged, unstaged or untracked and not ignored, as each project's
// repository manager lists them) before and after, then one progress entry
//   {"phase", "prompt_name", "iteration", "ts", "files_modified": [FileChange...],
//    "reverted_changes": [RevertedChange...], "reasoning_excerpt"}
// with the changed files in path order and at most 500 characters of the
// agent's final answer. A change undoes an earlier entry's change of the
// same iteration (newest entry first, one revert per path) when
//   a. it took the file out of the modified set and the earlier after-hash had a value, or
//   b. its after-hash equals the earlier before-hash;
// reverts are warned in one warn_ui line naming the phase, their number and
// each path with the phase whose change was undone.
//
//   step raises                   nothing recorded, the error passes
//   a project's snapshot fails    warn_ui naming the repository and the error; its files hashed
//                                 so far stay, so the others look added or removed in that run
//   the log cannot be read or     the error passes; the step's result is lost, its edits stay
//   written
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::context {

inline constexpr std::size_t REASONING_EXCERPT_MAX_CHARS = 500;

// One changed file of one run. `direction`: "added" (it joined the modified
// set), "removed" (it left it) or "modified" (its fingerprint changed). A
// hash has no value when the path was not in that snapshot or was no
// regular file then.
struct FileChange {
  std::string path;  // the repository's folder, "/", the path in the repository
  std::string direction;
  std::optional<std::string> hash_before;
  std::optional<std::string> hash_after;

  core::Json to_json() const;
  bool operator==(const FileChange&) const = default;
};

// A change of this run that undoes one recorded by an earlier phase.
struct RevertedChange {
  std::string path;
  std::string applied_in_phase;
  std::string applied_in_ts;
  std::string reason;  // the earlier entry's reasoning excerpt

  core::Json to_json() const;
  bool operator==(const RevertedChange&) const = default;
};

struct PhaseDiffRecording {
  std::filesystem::path pelverin_dir;
  std::string phase;
  std::string prompt_name;
  int iteration = 0;
  std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const core::Clock* clock = nullptr;  // the system clock when null
};

// Runs `callback` between the two snapshots and appends the entry; returns
// what the callback returned.
FixTaskState record_phase_diff(const PhaseDiffRecording& recording, const std::function<FixTaskState()>& callback);

struct PhaseDiffRecorderWrap {
  std::string phase;
  std::string prompt_name;
  // The run's work directory, asked at every call (PathManager::get_workdir).
  std::function<std::string()> get_workdir;
  std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

// A node that records every run of `inner` under the state's
// ai_iteration_retry_count (0 when absent) and returns its update unchanged.
FixTaskNodeFn wrap_with_phase_diff_recorder(FixTaskNodeFn inner, PhaseDiffRecorderWrap wrap);
FixTaskNodeFn wrap_with_phase_diff_recorder(FixTaskNodeObject inner, PhaseDiffRecorderWrap wrap);

// The reverts the phase-diff entries of iteration `iteration` recorded, in
// log order, each as
//   {"path", "applied_in_phase", "applied_in_ts", "original_reason",
//    "reverted_in_phase", "reverted_in_ts", "revert_reason"}
// ("" for an absent key, and for an empty or null reason).
std::vector<core::Json> read_iteration_drift_records(const std::filesystem::path& pelverin_dir, int iteration);

}  // namespace rirorer::workflow::context
