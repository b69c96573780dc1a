/*
 * Turns two JSON artifacts into a verdict made of a list of violations and a retry count. invoke
 * passes when a file is missing, otherwise read_artifacts parses both, and the lint service judges
 * only a pair that parsed. Refusals go through record_schema_failure or record_failure, which log
 * a warning, try to append a progress entry and return the raised count. All outcomes are built by
 * lint_update, so both keys are set on every normal return. The count lives in the graph state,
 * not in the node, which keeps nothing between calls.
 */
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "services/claudecode/structured_output_schemas.hpp"
#include "services/plan_lint/lint_result.hpp"
#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/utf8_file.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using core::Json;
using services::claudecode::DebugAnalysis;
using services::claudecode::ImplementationPlan;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.validate_plan_node"> validate_plan_node_logger{};

// Both artifacts in their models, or why one of them was refused.
struct ReadArtifacts {
  // Set together or not at all, so testing analysis alone is enough to know that plan is there
  // too.
  std::optional<DebugAnalysis> analysis;
  std::optional<ImplementationPlan> plan;
  std::string error;
};

// Reads the analysis first; a refusal there leaves the plan unread. A read
// failure of the file system is a refusal; undecodable bytes pass.
ReadArtifacts read_artifacts(const fs::path& analysis_file, const fs::path& plan_file) {
  ReadArtifacts out;
  try {
    auto analysis = services::claudecode::read_debug_analysis(read_utf8_file(analysis_file));
    if (!analysis.record) {
      out.error = analysis.error;
      return out;
    }
    auto plan = services::claudecode::read_implementation_plan(read_utf8_file(plan_file));
    if (!plan.record) {
      out.error = plan.error;
      return out;
    }
    // Moved only once both parsed: when the analysis is good but the plan is refused, both fields
    // stay empty and error holds the plan's reason.
    out.analysis = std::move(analysis.record);
    out.plan = std::move(plan.record);
  } catch (const core::OSError& error) {
    out.error = error.what();
  }
  return out;
}

// The graph routes on the returned keys whether or not the entry was written.
void log_append_failure(const std::exception& error) {
  validate_plan_node_logger().error_ui("Plan-lint: failed to append progress.json entry: {}", error.what());
}

FixTaskState lint_update(std::vector<std::string> violations, int retry_count) {
  FixTaskState update;
  // The list is wrapped even when empty, so a pass yields a present, empty list and not an absent
  // key.
  update.plan_lint_violations = std::optional<std::vector<std::string>>(std::move(violations));
  update.plan_lint_retry_count = retry_count;
  return update;
}

}  // namespace

// The clock is kept by reference and must outlive the node.
ValidatePlanNode::ValidatePlanNode(std::shared_ptr<const services::plan_lint::PlanLintService> plan_lint_service,
                                   std::string workdir, const core::Clock& clock)
    : plan_lint_service_(std::move(plan_lint_service)), workdir_(std::move(workdir)), clock_(clock) {}

FixTaskState ValidatePlanNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = validate_plan_node_logger();
  log.debug_ui("Node Action: ---VALIDATE PLAN (cross-repo consumer lint)---");
  const std::string pelverin_dir = context::get_pelverin_dir(workdir_).string();
  const int current_retry_count = state.plan_lint_retry_count.value_or(0);
  const fs::path analysis_file = context::get_pelverin_file(workdir_, context::DEBUG_ANALYSIS_FILE);
  const fs::path plan_file = context::get_pelverin_file(workdir_, context::IMPLEMENTATION_PLAN_FILE);
  if (!fs::exists(analysis_file) || !fs::exists(plan_file)) {
    log.debug_ui("Plan-lint skipped: debug_analysis.json or implementation_plan.json missing.");
    return passed(current_retry_count);
  }

  const ReadArtifacts artifacts = read_artifacts(analysis_file, plan_file);
  // An empty analysis stands for a refusal of either file; the lint below dereferences both
  // records and must not be reached without them.
  if (!artifacts.analysis) {
    log.warn_ui("Plan-lint: cannot parse pelverin artifacts: {}", artifacts.error);
    return record_schema_failure(artifacts.error, pelverin_dir, current_retry_count);
  }
  const services::plan_lint::LintResult result = plan_lint_service_->lint(*artifacts.analysis, *artifacts.plan);
  if (result.is_clean()) {
    log.debug_ui("Plan-lint: cross_repo_consumers passed all checks.");
    return passed(current_retry_count);
  }
  // The count is raised here, by the caller, while record_schema_failure takes the count as read
  // and raises it itself. With 1 in the state, both record attempt 2 and return 2.
  return record_failure(result, pelverin_dir, current_retry_count + 1);
}

// The count is handed back unchanged, neither raised nor reset: a pass after two rejections still
// returns 2.
FixTaskState ValidatePlanNode::passed(int current_retry_count) { return lint_update({}, current_retry_count); }

FixTaskState ValidatePlanNode::record_failure(const services::plan_lint::LintResult& result,
                                              const std::string& pelverin_dir, int attempt) const {
  std::string warning = "plan-lint (attempt " + std::to_string(attempt) + "): ";
  // Puts a space before each part but the first, as the prefix already ends in one.
  for (std::size_t i = 0; i < result.summary_parts.size(); ++i) warning += (i ? " " : "") + result.summary_parts[i];
  validate_plan_node_logger().warn_ui("{}", warning);
  // Covers building the entry as well as writing it, so a failure in either is only logged and the
  // return below still reports the violations.
  try {
    Json entry = Json::object();
    entry["phase"] = services::plan_lint::PLAN_LINT_PHASE;
    entry["ts"] = context::progress_timestamp(clock_);
    entry["violation"] = "consumer_coverage";
    entry["attempt"] = attempt;
    // Copies the lint's violation map into the top level of the entry. A key equal to one set
    // above would replace it, while summary is assigned afterwards and keeps its own value.
    for (const auto& item : result.violations.items()) entry[item.key()] = item.value();
    entry["summary"] = warning + PLAN_LINT_REPLAN_INSTRUCTION;
    context::append_progress_entry(pelverin_dir, entry);
  } catch (const std::exception& error) {
    log_append_failure(error);
  }
  return lint_update(result.flat_violations, attempt);
}

FixTaskState ValidatePlanNode::record_schema_failure(const std::string& reason, const std::string& pelverin_dir,
                                                     int current_retry_count) const {
  const int attempt = current_retry_count + 1;
  const std::string warning = "plan-lint (attempt " + std::to_string(attempt) +
                              "): debug_analysis.json or implementation_plan.json failed schema validation \u2014 " +
                              reason;
  // Passed as an argument and not as the format string, since the reason is free text that may
  // contain braces.
  validate_plan_node_logger().warn_ui("{}", warning);
  try {
    Json entry = Json::object();
    entry["phase"] = services::plan_lint::PLAN_LINT_PHASE;
    entry["ts"] = context::progress_timestamp(clock_);
    entry["violation"] = "schema_validation";
    entry["attempt"] = attempt;
    entry["schema_error"] = reason;
    entry["summary"] = warning;
    context::append_progress_entry(pelverin_dir, entry);
  } catch (const std::exception& error) {
    log_append_failure(error);
  }
  // The list holds one string, prefixed with the same word as the entry's violation field, so a
  // schema refusal can be told from lint findings.
  return lint_update({"schema_validation: " + reason}, attempt);
}

}  // namespace rirorer::workflow::node_action
