#pragma once
// Private to the pre-build validation node (tests may include it): the
// classification and fix routing, the final summary and the warning banner,
// the repository scope and the stand-in result.
//
// Routing, by the class the failure selection settled:
//
// | class        | classification turn       | build failed           | test failed           | lint failed            |
// |--------------|---------------------------|------------------------|-----------------------|------------------------|
// | code_error   | yes, unless exit code 124 | build fix; from build  | test fix; from test   | lint fix; from test    |
// | recipe_error | yes, unless exit code 124 | command fix; from build| command fix; from test| command fix; from lint |
// | timeout      | only when exit code ≠ 124 | command fix; from build| command fix; from test| command fix; from lint |
// | env_blocked  | never                     | parked                 | parked                | parked                 |
// | preexisting  | yes, unless exit code 124 | parked                 | parked                | parked                 |
//
// The classification turn may confirm or replace any class: its verdict is
// the last "FAILURE_CLASSIFICATION: <class>" of the reply (marker and class
// in any letter case, white space between) whose class is one of the five.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "data/prompt.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action::detail {

// The node's one logger, shared by its source files.
inline constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.prebuild_validation_node">
    prebuild_validation_node_logger{};

// HARNESS_STEP_MARKER around `text`.
std::string _step_marker(std::string_view text);
// Exit code 124 (killed at its time budget) or env_blocked.
bool _is_certain_failure_class(const data::StepFailureContext& failure);
// The verdict of a classification reply, or none.
std::optional<data::FailureClass> _parse_failure_classification(std::string_view text);
// The failed step for recipe_error and timeout, and for build and test;
// "test" for a code fix of any later step.
data::ValidationStep _rerun_anchor_for_fix(data::FailureClass failure_class, const data::ValidationStep& failed_step);
// The build, test or lint fix prompt of the step (core::KeyError for another step).
data::Prompt _fix_prompt_for_step(const std::string& workdir, const data::ValidationStep& step,
                                  const data::StepFailureContext& failure);

// One agent turn of the node: the prompt and what the agent may modify.
using AgentTurn =
    std::function<RirorerAgentResult(const data::Prompt& prompt, state::RirorerAgentModifyFileStrategy strategy)>;
// The class of a failure: the certain ones as they are; otherwise a
// read-only turn's verdict, or the provisional class (with a warning) when
// the reply has none. Errors of the prompt and the turn pass.
data::FailureClass _classify_failure(const AgentTurn& execute_agent, const std::string& workdir,
                                     const data::StepFailureContext& failure);

// Per repository its status, each step's outcome and command, its failures.
void _log_final_summary(const std::vector<data::RepoRunSummary>& summaries);
// One warn_ui banner listing every failure whose command never ran.
void _warn_unrunnable_commands(const std::vector<data::RepoRunSummary>& summaries);

// The selected repositories, each also under its bare name when its project
// is found, sorted, once each; absent without a manager or a selection.
std::optional<std::vector<std::string>> _selected_repo_names(
    const customer_project_manager::CustomerProjectsManager* customer_projects_manager);
// The repository's manager; null without a projects manager, and null with
// an error line naming the repository when the lookup raises
// core::KeyError or core::InvalidValueError. Only reads: safe from any thread.
std::shared_ptr<RepoManager> _get_repo_manager(
    const customer_project_manager::CustomerProjectsManager* customer_projects_manager,
    const std::string& repo_name);
// No messages, empty changes, no subtype, not ended early.
RirorerAgentResult _synthetic_success_result();

}  // namespace rirorer::workflow::node_action::detail
