#pragma once
// The coding agent writes pelverin/docker-compose.yml into the runner
// project from the run instructions the detection left in
// repo_run_instructions_md (absent counts as ""; the prompt cuts it to its
// first 8000 code points), with the runner's agent folder open to it; then
// every project's set-up is rebuilt, so the runner's next start uses the new
// compose file. The update is always empty: pelverin_changes_allowed keeps
// its value. What the agent wrote is neither checked nor read.
//
//   road                          | lines, in order
//   ------------------------------|------------------------------------------------------------------
//   empty runner-project path     | WARN_UI: skipped; no prompt, no agent run, no rebuild
//   agent run and rebuild succeed | INFO_UI start; INFO_UI finished
//   the agent run fails           | the start line; ERROR_UI naming the error; no rebuild
//   the rebuild fails             | the start line; the same ERROR_UI line, no closing line
//   no runner project             | core::InvalidValueError naming it, before anything else
//   a template missing            | the loader's error, before the start line
#include "workflow/node_action/repo/repository_setup_node.hpp"

namespace rirorer::workflow::node_action {

class GenerateDockerComposeFromDocsNode final : public RepositorySetupNode {
 public:
  using RepositorySetupNode::RepositorySetupNode;

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
