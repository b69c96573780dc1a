#pragma once
// Brings up the dev containers of the repositories about to be validated,
// a few at a time, before any step runs in them, and turns a repository
// whose container did not come up into a failed build step.
//
// prewarm(names) logs a line naming n and the concurrency k, the smaller of
// n and the pre-warmer's width, at least 1; runs the manager's
// ensure_container_ready (with the pre-warmer's budget) for every name on a
// pool of k threads of its own, at most k at once, in list order; then, on
// the calling thread and in the order the bring-ups end, logs a ready line
// naming the repository for a null answer, or keeps the answer as the
// repository's failure and logs a start-failed line naming the repository.
// Every line goes through the harness's step marker at DEBUG_UI.
// A bring-up that raises a std::exception becomes the failure {exit 124,
// its message, "devcontainer_up_failed", no output file}; anything else (the
// worker's exit request) leaves prewarm once every bring-up has ended. The
// pool is joined before prewarm returns; containers that came up stay up.
//
// | prewarm_failure_result | outcome "fail", command "(container startup)", the   |
// |                        | failure's exit code (0 or absent: 124), tail and file;|
// |                        | ENV_BLOCKED for a reason of ENV_BLOCKED_REASONS or an |
// |                        | unavailable container in the tail, else RECIPE_ERROR  |
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"

namespace rirorer::workflow::node_action {

// A repository's failed bring-up: the keys of the manager's failure result
// that matter here.
struct PrewarmFailure {
  std::optional<int> exit_code;
  std::string output_tail;
  std::optional<std::string> failure_reason;
  std::string output_file;
  bool operator==(const PrewarmFailure&) const = default;

  static PrewarmFailure from_run_result(const services::devcontainer::ExecResult& run_result);
};

// Only repositories whose container did not come up have an entry.
using PrewarmFailures = std::map<std::string, PrewarmFailure>;

class ContainerPrewarmer {
 public:
  ContainerPrewarmer(std::shared_ptr<services::devcontainer::DevContainerManager> manager, int concurrency,
                     int timeout_seconds);

  PrewarmFailures prewarm(const std::vector<std::string>& repo_names) const;

 private:
  std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
  int concurrency_;
  int timeout_seconds_;
};

data::RepoStepResult prewarm_failure_result(const std::string& repo_name, const PrewarmFailure& failure);

}  // namespace rirorer::workflow::node_action
