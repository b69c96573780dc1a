#pragma once
// The seam between the pre-build validation node and the validation engine:
// what the node hands a harness it has made for one invocation, and the
// harness as the node drives it. prebuild_validation_harness_factory()
// (prebuild_validation_harness.hpp) makes the engine's; the tests' scripted
// harnesses are tests/testing/fakes/workflow/node_action/devcontainer/.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/prebuild_result_aggregator.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer

namespace rirorer::workflow::node_action {

// What the node gives the harness it has made for one invocation.
struct HarnessRequest {
  std::shared_ptr<services::devcontainer::DevContainerManager> manager;
  std::string workdir;
  RepoManagerLookup get_repo_manager;  // called from the pipeline threads; only reads
  std::optional<std::vector<std::string>> selected_repo_names;  // absent: every repository
  FailureClassifier classify_failure;
};

// One validation harness as the node drives it: runs, and the step a
// repository (every repository when none is named) starts from next time.
class ValidationHarness {
 public:
  virtual ~ValidationHarness() = default;
  virtual data::HarnessRunResult run() = 0;
  virtual void set_rerun_from(const data::ValidationStep& step, const std::optional<std::string>& repo_name) = 0;
};

using HarnessFactory = std::function<std::unique_ptr<ValidationHarness>(HarnessRequest request)>;

}  // namespace rirorer::workflow::node_action
