// The checks on the consumer entries of the analysis: coverage by the plan,
// runtime semantics, and verification of symbols that need no change.
#include <algorithm>
#include <map>
#include <set>

#include "services/plan_lint/detail/plan_lint_logger.hpp"
#include "services/plan_lint/detail/plan_lint_resolution.hpp"
#include "services/plan_lint/detail/plan_lint_text.hpp"
#include "services/plan_lint/plan_lint_checks.hpp"

namespace rirorer::services::plan_lint {
namespace {

using claudecode::RuntimeSemantics;
using detail::display_list;
using detail::is_blank;

// Repository key -> the repo-qualified paths the consumers need changed.
std::map<std::string, std::set<std::string>> required_files(const claudecode::DebugAnalysis& analysis,
                                                            const LintProjects& projects) {
  std::map<std::string, std::set<std::string>> required;
  // Entries whose repository matches no project never reach this lambda, because the walk drops
  // them with its own warning. What is left to check here is the file of each symbol.
  detail::iter_consumer_projects(analysis, projects, [&](const auto&, const LintProject& project, const auto& entry) {
    for (const auto& symbol : entry.consumer_symbols) {
      if (!symbol.needs_change) continue;
      auto relative = detail::relative_to_repo(symbol.file, project);
      if (!relative) {
        // A bare "src/app.py" ends here, since relative_to_repo wants the checkout folder, the key
        // or the owner/name in front. The plan's files pass through the same function, so a path
        // required as written would be reported missing even when the plan lists the identical
        // text.
        detail::plan_lint_logger().warn_ui(
            "Plan-lint: consumer_symbols entry for repo '{}' has file '{}' that does not resolve under that repo; "
            "treating as covered to avoid false positives.",
            project.formatted_repo_name(), symbol.file);
        continue;
      }
      // The set folds repeats: two symbols in one file, or one file given once below the checkout
      // folder and once as "<key>/...", make a single requirement. A repository gets a key only
      // with its first required path.
      required[project.formatted_repo_name()].insert(*relative);
    }
  });
  return required;
}

// The source is an ordered set, so the values appear in ascending order and the message text is
// stable.
std::string terminal_values_display() {
  return display_list(std::vector<std::string>(TERMINAL_SIDE_EFFECTS.begin(), TERMINAL_SIDE_EFFECTS.end()));
}

// Why the entry breaks its runtime_semantics, or "" when it does not.
std::string runtime_reason(const claudecode::CrossRepoConsumerEntry& entry) {
  // The empty list is handled first because any_of over no symbols is false too, and the entry
  // would then get the message about a non-terminal symbol. One terminal symbol is enough, whether
  // or not it needs a change.
  if (entry.runtime_semantics == RuntimeSemantics::FULL_RUNTIME) {
    if (entry.consumer_symbols.empty())
      return "runtime_semantics=\"full-runtime\" but consumer_symbols[] is empty; list at least one symbol whose "
             "side_effect is in " +
             terminal_values_display() + ".";
    const bool has_terminal = std::any_of(entry.consumer_symbols.begin(), entry.consumer_symbols.end(), [](auto& s) {
      return TERMINAL_SIDE_EFFECTS.contains(std::string(core::to_text(s.side_effect)));
    });
    if (!has_terminal)
      return "runtime_semantics=\"full-runtime\" requires at least one consumer_symbols[].side_effect in " +
             terminal_values_display() + "; the agent stopped at a non-terminal symbol.";
    return "";
  }
  // This reads the entry's own verified_by; sentences on its symbols do not count. Any other
  // semantics value has no duty here and falls through to "".
  if (entry.runtime_semantics == RuntimeSemantics::CONTEXT_ONLY && is_blank(entry.verified_by))
    return "runtime_semantics=\"context-only\" requires a repo-level `verified_by` sentence explaining why no "
           "terminal-side-effect change is needed.";
  return "";
}

}  // namespace

// Both sides are sets of repo-qualified paths under the same repository keys, so coverage is an
// exact text look-up. With {billing/a.py, billing/b.py} required and {billing/a.py} planned, the
// flat line reads "billing: missing files ['billing/b.py']".
LintResult check_consumer_coverage(const claudecode::DebugAnalysis& analysis, const claudecode::ImplementationPlan& plan,
                                   const LintProjects& projects) {
  LintResult result;
  const auto required = required_files(analysis, projects);
  const auto planned = detail::planned_files_by_project(plan, projects);

  std::map<std::string, std::vector<std::string>> missing_by_repo;
  for (const auto& [repo, paths] : required) {
    // A repository the plan never touches has no key in `planned`, so all its required paths are
    // missing. The end() test must come first, as `found` may not be dereferenced then.
    const auto found = planned.find(repo);
    std::vector<std::string> missing;
    for (const auto& path : paths)
      if (found == planned.end() || !found->second.contains(path)) missing.push_back(path);
    if (!missing.empty()) missing_by_repo[repo] = std::move(missing);
  }
  if (missing_by_repo.empty()) return result;

  std::vector<std::string> details;
  core::Json violation = core::Json::object();
  for (const auto& [repo, missing] : missing_by_repo) {
    details.push_back(repo + ": " + detail::join(missing, ", "));
    violation[repo] = missing;
    result.flat_violations.push_back(repo + ": missing files " + display_list(missing));
  }
  result.violations["missing_files_by_repo"] = std::move(violation);
  result.summary_parts.push_back("consumer_symbols[needs_change=true].file not in planned_changes[].files — " +
                                 detail::join(details, "; ") + ".");
  return result;
}

LintResult check_runtime_semantics(const claudecode::DebugAnalysis& analysis, const LintProjects& projects) {
  LintResult result;
  std::map<std::string, std::string> reasons;
  detail::iter_consumer_projects(analysis, projects, [&](const auto&, const LintProject& project, const auto& entry) {
    // One reason is kept per repository: among several failing entries the last in document order
    // stands, while a later entry without a fault leaves an earlier reason in place.
    if (std::string reason = runtime_reason(entry); !reason.empty())
      reasons[project.formatted_repo_name()] = std::move(reason);
  });
  if (reasons.empty()) return result;

  std::vector<std::string> details;
  core::Json violation = core::Json::object();
  for (const auto& [repo, reason] : reasons) {
    details.push_back(repo + ": " + reason);
    violation[repo] = reason;
    result.flat_violations.push_back(repo + ": runtime_semantics — " + reason);
  }
  result.violations["terminal_violations_by_repo"] = std::move(violation);
  result.summary_parts.push_back("runtime_semantics violations — " + detail::join(details, "; ") + ".");
  return result;
}

// No projects are consulted, so repositories appear as the analysis wrote them, unknown ones
// included. Findings keep document order and repeats are not folded.
LintResult check_unverified_no_change_symbols(const claudecode::DebugAnalysis& analysis) {
  LintResult result;
  std::vector<std::string> out;
  for (const auto& consumer : analysis.cross_repo_consumers) {
    for (const auto& entry : consumer.missing_in) {
      for (const auto& symbol : entry.consumer_symbols) {
        if (symbol.needs_change) continue;
        // Presence is tested before the dereference; a missing sentence and one of white space
        // only are treated alike.
        if (symbol.verified_by && !is_blank(*symbol.verified_by)) continue;
        const std::string& named = !symbol.symbol.empty() ? symbol.symbol : symbol.file;
        out.push_back("change_subject=" + consumer.change_subject + " repo=" + entry.repo +
                      " symbol=" + (named.empty() ? "<unknown>" : named));
      }
    }
  }
  if (out.empty()) return result;

  // `out` is copied here and read again by the join below; only the last use may move it.
  result.violations["unverified_entries"] = out;
  result.summary_parts.push_back("needs_change=false entries missing `verified_by`: " + detail::join(out, ", ") + ".");
  result.flat_violations = std::move(out);
  return result;
}

}  // namespace rirorer::services::plan_lint
