// Every change subject accounts for every repository of the task, and its
// intent's duties about reasons and verification sentences are met.
#include <set>

#include "services/plan_lint/detail/plan_lint_resolution.hpp"
#include "services/plan_lint/detail/plan_lint_text.hpp"
#include "services/plan_lint/plan_lint_checks.hpp"

namespace rirorer::services::plan_lint {
namespace {

using claudecode::ChangeIntent;

// Names are resolved to keys before they are collected, so "acme/billing" in found_in accounts for
// the in-scope key "billing". A name no project matches stays raw and accounts for nothing.
std::set<std::string> accounted_repos(const claudecode::CrossRepoConsumer& consumer, const LintProjects& projects) {
  std::set<std::string> accounted;
  for (const auto& entry : consumer.missing_in) accounted.insert(detail::resolve_or_raw(entry.repo, projects));
  for (const auto& entry : consumer.excluded_repos) accounted.insert(detail::resolve_or_raw(entry.repo, projects));
  for (const auto& name : consumer.found_in) accounted.insert(detail::resolve_or_raw(name, projects));
  return accounted;
}

// Sets `key` of the subject's payload (created on first use; a key set again
// keeps its place) when `names` is not empty.
void record(core::Json& unjustified, const std::string& subject, const char* key,
            const std::vector<std::string>& names) {
  // The test must precede the indexing, which creates the subject: a subject without faults would
  // otherwise appear in `unjustified` and be reported.
  if (!names.empty()) unjustified[subject][key] = names;
}

// Consumers that share a change subject write into one payload; a later non-empty list replaces an
// earlier one under the same key, and other keys stay.
void check_consumer(const claudecode::CrossRepoConsumer& consumer, const std::set<std::string>& in_scope,
                    const LintProjects& projects, core::Json& unjustified) {
  const std::string& subject = consumer.change_subject;
  const std::set<std::string> accounted = accounted_repos(consumer, projects);
  std::vector<std::string> unaccounted;
  for (const auto& repo : in_scope)
    if (!accounted.contains(repo)) unaccounted.push_back(repo);
  record(unjustified, subject, "unaccounted_repos", unaccounted);

  // The two intent checks list repositories as the analysis wrote them, whereas the unaccounted
  // ones above are project keys.
  if (consumer.change_intent == ChangeIntent::MANDATORY_PROPAGATION) {
    std::vector<std::string> without_reason;
    for (const auto& entry : consumer.excluded_repos)
      if (detail::is_blank(entry.reason)) without_reason.push_back(entry.repo);
    record(unjustified, subject, "mandatory_propagation_excluded_without_reason", without_reason);
  }
  if (consumer.change_intent == ChangeIntent::SILENT_RISK) {
    std::vector<std::string> unverified;
    for (const auto& entry : consumer.missing_in)
      if (detail::is_blank(entry.verified_by)) unverified.push_back(entry.repo);
    record(unjustified, subject, "silent_risk_repos_missing_verified_by", unverified);
  }
}

}  // namespace

LintResult check_unjustified_repos(const claudecode::DebugAnalysis& analysis, const LintProjects& projects) {
  LintResult result;
  std::set<std::string> in_scope;
  for (const auto& project : projects) in_scope.insert(project->formatted_repo_name());
  // With no projects the whole check is skipped, the duties on reasons and verification sentences
  // included.
  if (in_scope.empty()) return result;

  core::Json unjustified = core::Json::object();
  for (const auto& consumer : analysis.cross_repo_consumers) check_consumer(consumer, in_scope, projects, unjustified);
  if (unjustified.empty()) return result;

  std::set<std::string> subjects;
  // The JSON object keeps insertion order, so the subjects, and the fault keys below, pass through
  // a set to come out ascending.
  for (const auto& [subject, payload] : unjustified.items()) subjects.insert(subject);
  std::vector<std::string> details;
  for (const auto& subject : subjects) {
    // This refers into `unjustified`, which is why the object is moved into the result only after
    // the loop.
    const core::Json& payload = unjustified[subject];
    std::set<std::string> keys;
    for (const auto& [key, names] : payload.items()) keys.insert(key);
    // The sentence names just the kinds of fault, such as "OrderEvent: ['unaccounted_repos']"; the
    // flat line below carries the full payload with the repositories.
    details.push_back(subject + ": " + detail::display_list({keys.begin(), keys.end()}));
    result.flat_violations.push_back("unjustified_repos[" + subject + "]: " + core::py_repr(payload));
  }
  result.violations["unjustified_repos"] = std::move(unjustified);
  result.summary_parts.push_back("unjustified in-scope repos — " + detail::join(details, "; ") + ".");
  return result;
}

}  // namespace rirorer::services::plan_lint
