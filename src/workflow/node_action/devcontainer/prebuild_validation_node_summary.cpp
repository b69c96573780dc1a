// The pre-build validation node's closing report: the final summary per
// repository and the banner of commands that never ran.
#include <string>
#include <utility>
#include <vector>

#include "support/core/pytext.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"

namespace rirorer::workflow::node_action::detail {
namespace {

constexpr const char* BANNER_RULE = "========================================================================";
// Characters of an output tail the banner shows.
constexpr std::size_t BANNER_OUTPUT_CHARS = 300;

// Used for commands that may be absent, so that a summary line still shows something after its
// dash.
std::string command_or_none(const std::optional<std::string>& command) {
  return core::has_text(command) ? *command : "(none)";
}

// The separator goes in front of every part but the first, so an empty list gives an empty text
// and a single part comes back unchanged.
std::string join_texts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? std::string(separator) : "") + parts[i];
  return joined;
}

void log_summary_of(const data::RepoRunSummary& summary) {
  logging::Logger& log = prebuild_validation_node_logger();
  log.debug_ui("{}", _step_marker("  " + summary.repo_name + ": " + summary.status));
  // Pairs each step's name with its outcome and command in the order the lines are printed. The
  // entries are pointers into the summary, so nothing is copied and the table must not outlive
  // this call.
  const std::pair<const char*, std::pair<const data::StepOutcome*, const std::optional<std::string>*>> steps[] = {
      {data::validation_steps::BUILD, {&summary.build, &summary.build_cmd}},
      {data::validation_steps::TEST, {&summary.test, &summary.test_cmd}},
      {data::validation_steps::LINT, {&summary.lint, &summary.lint_cmd}},
  };
  for (const auto& [step, outcome_and_command] : steps) {
    log.debug_ui("{}", _step_marker("    " + std::string(step) + ": " + *outcome_and_command.first + " \u2014 " +
                                    command_or_none(*outcome_and_command.second)));
  }
  if (!summary.failures.empty()) log.debug_ui("{}", _step_marker("    failures: " + join_texts(summary.failures, ", ")));
}

// Adds one banner entry: repository, step and class, then the command and the reason it could not
// run, then the output if there is some. The entry ends with an empty line that sets it apart from
// the next one or from the closing rule.
void append_unrunnable_entry(std::vector<std::string>& lines, const std::string& repo_name,
                             const data::StepFailureContext& detail) {
  lines.push_back("  \u2022 repo=" + repo_name + " step=" + detail.step +
                  " class=" + std::string(core::to_text(detail.failure_class)));
  lines.push_back("      command: " + (detail.command.empty() ? std::string("(none)") : detail.command));
  lines.push_back("      why: " + data::unrunnable_reason(detail.failure_class).value_or("reason unknown"));
  // Splitting at whitespace and joining with single spaces turns a tail of several lines into one.
  // The cut comes afterwards, so runs of blanks do not use up the 300 characters, and it counts
  // code points, so a multi-byte character is not split.
  const std::string snippet = core::cut_code_points(join_texts(core::py_split(detail.output_tail), " "),
                                                    BANNER_OUTPUT_CHARS);
  if (!snippet.empty()) lines.push_back("      output: " + snippet);
  lines.emplace_back();
}

}  // namespace

void _log_final_summary(const std::vector<data::RepoRunSummary>& summaries) {
  if (summaries.empty()) return;
  prebuild_validation_node_logger().debug_ui("{}", _step_marker("FINAL SUMMARY (per repo)"));
  for (const data::RepoRunSummary& summary : summaries) log_summary_of(summary);
}

// Gathers the failures of every summary before writing, so that one banner covers them all and
// none appears when no command was unrunnable. The pairs point into the given summaries, which
// have to stay in place until the banner is logged.
void _warn_unrunnable_commands(const std::vector<data::RepoRunSummary>& summaries) {
  std::vector<std::pair<const data::RepoRunSummary*, data::StepFailure>> pairs;
  for (const data::RepoRunSummary& summary : summaries) {
    for (const data::StepFailure& detail : summary.failure_details) {
      // An entry of failure_details can be empty, so it is tested before its class is read. This
      // filter is also what allows the loop below to dereference each detail.
      if (detail && data::COMMAND_UNRUNNABLE_CLASSES.contains(detail->failure_class)) pairs.emplace_back(&summary, detail);
    }
  }
  if (pairs.empty()) return;
  std::vector<std::string> lines = {
      "",
      BANNER_RULE,
      "\u26a0\ufe0f  PRE-BUILD VALIDATION WARNING \u2014 A COMMAND COULD NOT BE RUN",
      BANNER_RULE,
      "One or more build/test/lint commands did NOT actually execute (this is",
      "not a code/test failure \u2014 the command or its environment could not run),",
      "so the step below was NOT validated. The phase does not fail on this:",
      "",
  };
  for (const auto& [summary, detail] : pairs) append_unrunnable_entry(lines, summary->repo_name, *detail);
  lines.emplace_back(BANNER_RULE);
  // The whole banner goes out as one message, so other log lines cannot fall between its rows. It
  // is passed as an argument and not as the format, because commands and output may contain
  // braces.
  prebuild_validation_node_logger().warn_ui("{}", join_texts(lines, "\n"));
}

}  // namespace rirorer::workflow::node_action::detail
