#pragma once
// What the three nodes that settle how the runner project's application runs
// share: the coding agent, the task's projects and the prompt templates (the
// installed ones unless a test gives its own, which must outlive the node),
// the runner project's folder, and the guarded block of the two nodes that
// have the agent write into that project's agent folder and then rebuild
// every project's set-up, so that the runner's next start uses what the
// agent wrote.
//
//   runner_project_path: no runner project  core::InvalidValueError naming
//                                            the missing runner project and
//                                            what it was needed for
//
//   write_setup_with_agent, in order:        on an ordinary failure (any
//     1. the agent run, its agent folder     std::exception, system failures
//        open (pelverin_changes_allowed)     included) of a step: the steps
//     2. recreate_setup()                    after it are skipped and
//     3. INFO_UI `finished`                  `failed` + ": " + its text goes
//                                            out at ERROR_UI; nothing raised
// The agent's result is dropped; ExitRequest passes.
#include <memory>
#include <string>
#include <string_view>

#include "data/prompt.hpp"
#include "support/logging/logging.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

struct SetupWriterLines {
  std::string finished;  // after the rebuild
  std::string failed;    // followed by ": " and the failure's text
};

class RepositorySetupNode : public BaseNodeAction<FixTaskState> {
 public:
  RepositorySetupNode(RirorerAgentPtr rirorer_agent,
                      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                      const prompts::PromptTemplates& templates = prompts::PromptTemplates::installed());

  using graph::Node<FixTaskState>::invoke;

 protected:
  // The runner project's path; `purpose` (what the path is needed for) ends the error's text.
  std::string runner_project_path(std::string_view purpose) const;
  void write_setup_with_agent(logging::Logger& log, const data::Prompt& prompt, const SetupWriterLines& lines) const;

  const RirorerAgentPtr rirorer_agent;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const prompts::PromptTemplates& templates;
};

}  // namespace rirorer::workflow::node_action
