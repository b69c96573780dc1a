/*
 * Builds the context for one pass and decides which earlier results still hold. invoke starts from
 * own_context, lays the collectors' patches over it, and touches the disk only after all of them
 * have succeeded. From there the order matters: the fingerprint comparer is made before the
 * context files are written and asked afterwards, and its answer steers both the archiving and the
 * skip flag. The finished context and the reset plan-lint fields go back as a state update.
 */
#include "workflow/node_action/fix_issue/collect_rirorer_context_node.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node_detail.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.collect_rirorer_context_node">
    collect_rirorer_context_node_logger{};

// The result refers into the optional, so the state it came from must outlive every use.
template <class T>
const T& required(const std::optional<T>& value, const char* key) {
  if (!value) throw core::KeyError(core::py_repr(key));
  return *value;
}

// The repositories' instructions by short name; a later repository with the
// same short name replaces the earlier one.
data::RepoDict<std::string> instructions_by_repo(const data::Settings& settings) {
  data::RepoDict<std::string> out;
  for (const auto& repository : settings.repositories) {
    const auto name = repository.formatted_repo_name();
    if (!name) continue;
    // A repository without instructions is still listed, with "".
    out.set(*name, repository.repo_instructions.value_or(""));
  }
  return out;
}

// Repositories without pull request data are left out, and if none remains the field is absent,
// not an empty map.
std::optional<data::RepoDict<data::PullRequestDataPtr>> pull_request_data(const state::FixIssueGraphState& state) {
  if (!state.repos_pull_request) return std::nullopt;
  data::RepoDict<data::PullRequestDataPtr> out;
  for (const auto& [repo_name, pr_state] : *state.repos_pull_request) {
    if (pr_state.pull_request_data()) out.set(repo_name, pr_state.pull_request_data());
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The node's own fields, read from the state and the task.
state::RirorerContext own_context(const state::FixIssueGraphState& state) {
  // The description is checked before the task, so a state lacking both is reported as lacking
  // "issue_description".
  const std::string& issue_description = required(state.issue_description, "issue_description");
  auto errors = state.test_cases_run_errors.value_or(std::vector<data::Error>());
  auto test_cases = state.main_test_cases_to_be_fixed.value_or(std::vector<data::AffectedTestCase>());
  const state::RirorerTaskPtr& task_ptr = required(state.rirorer_task, "rirorer_task");
  // The optional may hold a null pointer, which is reported just like a missing task and must be
  // ruled out before the dereference below.
  if (!task_ptr) throw core::KeyError(core::py_repr("rirorer_task"));
  const data::RirorerTask& task = *task_ptr;
  // A task without settings gets default ones, so the instruction fields below need no further
  // check for that case.
  const data::Settings settings = task.settings.value_or(data::Settings());

  state::RirorerContextOptionalFields optional;
  if (task.userInputs) {
    optional.user_input_additional_context = task.userInputs->additionalContext;
    optional.user_input_iteration = data::get_last_iteration(task.userInputs, task.type);
    optional.user_input_previous_iterations = data::get_previous_iterations(task.userInputs, task.type);
  }
  optional.pull_request_data_by_repo_name = pull_request_data(state);
  // An empty value is treated as absent, so the optional field is set only when there is something
  // in it.
  if (state.repo_run_instructions_md && !state.repo_run_instructions_md->empty())
    optional.repo_run_instructions_md = state.repo_run_instructions_md;
  return state::RirorerContext(state.ai_iteration_retry_count.value_or(0), issue_description, std::move(test_cases),
                               std::move(errors), settings.allRepoInstructions.value_or(""),
                               instructions_by_repo(settings), std::move(optional));
}

}  // namespace

CollectRirorerContextNode::CollectRirorerContextNode(std::vector<ContextCollectorPtr> collectors,
                                                     std::shared_ptr<const PathManager> path_manager)
    : collectors(std::move(collectors)), path_manager(std::move(path_manager)) {}

FixTaskState CollectRirorerContextNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = collect_rirorer_context_node_logger();
  log.debug("Node Action: ---COLLECTING ALL CONTEXT DATA---");
  auto context = std::make_shared<state::RirorerContext>(own_context(state));
  std::optional<data::TicketInput> normalised_ticket;
  // Every collector is given the incoming state, not the context under construction, so none can
  // see what an earlier one added.
  for (const ContextCollectorPtr& collector : collectors) {
    RirorerContextPatch patch;
    try {
      // Only the collecting is guarded; an exception from apply_to below would pass through
      // unwrapped.
      patch = collector->collect(state);
    } catch (const std::exception& error) {
      const std::string name(collector->class_name());
      log.error_ui("Error collecting context from {}: {}", name, error.what());
      throw middleware::SystemFailureException("Collect Rirorer Context Failure",
                                   "Technical failure while collecting context from " + name + ": " + error.what());
    }
    patch.apply_to(*context);
    // Kept apart from the context because it is returned as the state's own ticket. A collector
    // that sets none leaves an earlier one's ticket in place.
    if (patch.normalised_ticket) normalised_ticket = patch.normalised_ticket;
  }

  const std::string& workdir = path_manager->get_workdir();
  const std::filesystem::path pelverin_dir = context::ensure_pelverin_dir(workdir);
  // Must be made before _persist_context_files, which writes the new fingerprint. Made afterwards,
  // it would take the new fingerprint for the stored one and no change would ever show.
  const auto has_fingerprint_changed =
      detail::_build_fingerprint_comparer(pelverin_dir / context::CONTEXT_CONFLICT_INPUTS_FINGERPRINT_FILE);
  detail::_persist_context_files(pelverin_dir, *context);
  detail::_seed_workdir_claude_memory(workdir);
  // Must be asked after the files are written, since the new fingerprint does not exist before
  // that.
  const bool context_inputs_changed = has_fingerprint_changed();

  // After test failures only the failed attempt is archived; without them
  // changed inputs make the debug artifacts stale.
  const auto errors = state.test_cases_run_errors.value_or(std::vector<data::Error>());
  context::archive_failed_attempt(pelverin_dir, state.ai_iteration_retry_count.value_or(0), errors);
  // With changed inputs and no errors the stale artifacts are archived; with changed inputs and
  // two errors only the failed attempt is, by the call above.
  if (context_inputs_changed && errors.empty())
    context::archive_stale_debug_artifacts(pelverin_dir, "context inputs changed");
  const bool skip_conflict_detection = !context_inputs_changed;
  if (skip_conflict_detection) log.debug_ui("Context conflict detection inputs unchanged; will skip AI conflict node.");

  FixTaskState update;
  // The context is given up here, so nothing below may use the local pointer.
  update.rirorer_context = state::RirorerContextPtr(std::move(context));
  update.skip_context_conflict_detection = skip_conflict_detection;
  // Both are written out as 0 and an empty list so that a new pass does not inherit the count and
  // violations ArchiveFailedPlanNode would otherwise report.
  update.plan_lint_retry_count = 0;
  update.plan_lint_violations = std::optional<std::vector<std::string>>(std::vector<std::string>());
  // Set only when a collector supplied one; otherwise the update carries no ticket.
  if (normalised_ticket) update.ticket = std::optional<data::TicketInput>(std::move(normalised_ticket));
  return update;
}

}  // namespace rirorer::workflow::node_action
