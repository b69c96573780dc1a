// The context files of the agent work folder, written by the context-
// collection node (collect_rirorer_context_node_detail.hpp).
#include <string_view>
#include <utility>
#include <vector>

#include "ai_v2/ai_prompt/ai_prompt_provider.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node_detail.hpp"
#include "workflow/prompts/prompt_helpers.hpp"

namespace rirorer::workflow::node_action::detail {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.collect_rirorer_context_node">
    context_files_logger{};

// Text made only of whitespace counts as blank, so a file holding nothing but line breaks is not
// produced from it.
bool is_blank(std::string_view text) { return core::py_strip(text).empty(); }
// The absence test comes first and short-circuits, so an empty optional is never dereferenced.
bool is_blank_or_absent(const std::optional<std::string>& text) { return !text || is_blank(*text); }

// The heading, an empty line and the service's text as it came; "" for a blank text.
std::string wrapped(std::string_view heading, const std::string& text) {
  if (is_blank(text)) return "";
  // The text is stripped only for the blank test and is written with its own spacing: heading "#
  // H" and text " a" give "# H", an empty line, " a" and a line break.
  return std::string(heading) + "\n\n" + text + "\n";
}

// The separator goes before each part except the first, so one part comes back unchanged and no
// parts give an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// A direct request wins over the pull request comments flag when an iteration has both. An
// iteration with neither gives nullopt and so no entry.
std::optional<std::string> previous_iteration_entry(const data::Iteration& iteration, std::size_t number) {
  const std::string heading = "### Previous Iteration " + std::to_string(number) + "\n\n";
  if (!is_blank_or_absent(iteration.directRequest)) {
    return heading +
           "This requirement came from an earlier iteration and must remain implemented before the current "
           "iteration request is applied.\n\n" +
           core::py_strip(*iteration.directRequest);
  }
  if (iteration.updatePrComments.value_or(false)) {
    return heading +
           "Earlier pull request comments were requested to be addressed in this iteration. Keep those changes "
           "intact while handling the current request.";
  }
  return std::nullopt;
}

// Follows the same precedence as previous_iteration_entry, but hands the request on unstripped and
// words it as work to do now rather than work to preserve.
std::optional<std::string> current_iteration_section(const std::optional<data::Iteration>& iteration) {
  if (!iteration) return std::nullopt;
  if (!is_blank_or_absent(iteration->directRequest)) {
    return "## Current Iteration Request\n\n" + prompts::build_iteration_instructions(*iteration->directRequest);
  }
  if (iteration->updatePrComments.value_or(false)) {
    return std::string(
        "## Current Iteration Request\n\nThe current iteration requests updates based on the latest pull request "
        "comments.\n");
  }
  return std::nullopt;
}

}  // namespace

std::string _build_user_context(const state::RirorerContext& ctx) {
  if (is_blank_or_absent(ctx.user_input_additional_context)) return "";
  // The user's text goes in unstripped, so a change in its outer whitespace alone also changes the
  // fingerprint.
  return "# User Additional Context\n\n" + *ctx.user_input_additional_context + "\n";
}

std::string _build_repo_instructions(const state::RirorerContext& ctx) {
  return wrapped("# Repository Instructions", prompts::build_repo_instructions_from_context(ctx));
}

std::string _build_test_cases(const state::RirorerContext& ctx) {
  return wrapped("# Test Cases to Fix", prompts::build_test_case_info_section(ctx.main_test_cases_to_be_fixed, ""));
}

std::string _build_errors(const state::RirorerContext& ctx) {
  return wrapped("# Errors with Reproduction Steps",
                 context::get_errors_with_reproduction_steps(ctx.test_cases_run_errors));
}

std::string _build_github_comments(const state::RirorerContext& ctx) {
  // This test guards the dereference of the optional tree below and has to stay ahead of it.
  if (!ctx.has_github_comment_tree()) return "";
  return wrapped("# GitHub PR Comments", services::git::helper::comment_tree_to_string(*ctx.github_comment_tree));
}

std::string _build_previous_iteration_requirements(const std::vector<data::Iteration>& iterations) {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < iterations.size(); ++i) {
    // The number comes from the position in the list, not from the count of entries kept. With
    // three iterations of which the second gives no entry, the headings are numbered 1 and 3.
    if (auto entry = previous_iteration_entry(iterations[i], i + 1)) entries.push_back(std::move(*entry));
  }
  // The introduction is written only when an entry follows it; the empty result lets
  // _build_iteration_context leave the section out.
  if (entries.empty()) return "";
  return "## Previous Iteration Requirements\n\nVerify these earlier iteration requirements are still satisfied. If "
         "branch setup or a rebase removed any of this work, restore it before applying the current iteration "
         "request.\n\n" +
         joined(entries, "\n\n") + "\n";
}

// Sections come in a fixed order: earlier requirements, the current request, then the pull request
// commits. The order is part of the hashed text, so rearranging them makes the comparer report a
// change even when the task's data is the same.
std::string _build_iteration_context(const state::RirorerContext& ctx) {
  std::vector<std::string> sections;
  if (!ctx.user_input_previous_iterations.empty()) {
    std::string previous = _build_previous_iteration_requirements(ctx.user_input_previous_iterations);
    if (!previous.empty()) sections.push_back(std::move(previous));
  }
  if (auto current = current_iteration_section(ctx.user_input_iteration)) sections.push_back(std::move(*current));
  if (ctx.pull_request_data_by_repo_name && !ctx.pull_request_data_by_repo_name->empty()) {
    std::string pr_list = prompts::build_pr_commits_list(ctx.pull_request_data_by_repo_name);
    // A blank list is dropped here because joined would otherwise add a separator for it, and a
    // list of only blank sections would still produce a heading.
    if (!is_blank(pr_list)) sections.push_back(std::move(pr_list));
  }
  if (sections.empty()) return "";
  return "# Iteration Context\n\n" + joined(sections, "\n\n") + "\n";
}

// Since the texts are built before any write, an exception from a builder leaves the folder as it
// was, with the old files and the old fingerprint still matching each other.
void _persist_context_files(const std::filesystem::path& pelverin_dir, const state::RirorerContext& rirorer_context) {
  const std::string user_context_md = _build_user_context(rirorer_context);
  const std::string jira_ticket_md = prompts::build_jira_ticket_section(rirorer_context.jira_ticket);
  const std::string test_cases_md = _build_test_cases(rirorer_context);
  const std::string errors_md = _build_errors(rirorer_context);
  const std::string iteration_context_md = _build_iteration_context(rirorer_context);
  const std::string github_comments_md = _build_github_comments(rirorer_context);
  // Only these five texts count as conflict inputs. A change limited to the errors, repository
  // instructions, screenshots, git analysis or code changes leaves the fingerprint as it was. The
  // texts hashed are the very strings written below, so rewording a heading in one of their
  // builders also changes the fingerprint.
  const std::string fingerprint_hex = _fingerprint_hex_for_conflict_inputs({
      {"github_comments", github_comments_md},
      {"iteration_context", iteration_context_md},
      {"jira_ticket", jira_ticket_md},
      {"test_cases", test_cases_md},
      {"user_context", user_context_md},
  });

  // The array order is the write order, and the fingerprint has to stay last. The flag passed for
  // the code changes turns true above five iterations: 5 gives false, 6 gives true.
  const std::pair<std::string_view, std::string> context_files[] = {
      {context::USER_CONTEXT_FILE, user_context_md},
      {context::JIRA_TICKET_FILE, jira_ticket_md},
      {context::REPO_INSTRUCTIONS_FILE, _build_repo_instructions(rirorer_context)},
      {context::TEST_CASES_FILE, test_cases_md},
      {context::ERRORS_FILE, errors_md},
      {context::SCREENSHOTS_FILE, prompts::build_image_context(rirorer_context.screenshot_details).value_or("")},
      {context::GIT_ANALYSIS_FILE, prompts::build_git_analysis_section(rirorer_context.first_bad_commit)},
      {context::CODE_CHANGES_FILE,
       prompts::build_code_changes_section(rirorer_context.current_diff, rirorer_context.iterations > 5)},
      {context::ITERATION_CONTEXT_FILE, iteration_context_md},
      {context::GITHUB_COMMENTS_FILE, github_comments_md},
      {context::CONTEXT_CONFLICT_INPUTS_FINGERPRINT_FILE, fingerprint_hex},
  };
  // Empty contents are passed on too, so that a file from an earlier run is removed when its
  // source is now blank. If a write throws, the loop ends before the fingerprint is replaced, and
  // the next comparison still sees the earlier one.
  for (const auto& [filename, content] : context_files) context::write_context_file(pelverin_dir, filename, content);
  context_files_logger().debug_ui("Persisted context files to {}", pelverin_dir.string());
}

}  // namespace rirorer::workflow::node_action::detail
