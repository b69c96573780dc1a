// Mandatory subjects whose carrier types reach no consumer, and repositories
// excluded from a change although a structural search finds the change's
// identifiers in their checkout.
#include <set>

#include "services/claudecode/ast_grep_env.hpp"
#include "services/plan_lint/detail/plan_lint_resolution.hpp"
#include "services/plan_lint/detail/plan_lint_text.hpp"
#include "services/plan_lint/plan_lint_checks.hpp"
#include "utils/ast_grep.hpp"

namespace rirorer::services::plan_lint {
namespace {

constexpr std::size_t KEPT_MATCHES = 20;
constexpr const char* ORPHAN_REASON =
    "mandatory_propagation entry has no non-producer repo in missing_in[] but declares carrier_types — every consumer "
    "of the carrier must appear in planned_changes.";

utils::AstGrepSearch installed_ast_grep() {
  return {.locate_program = [] { return claudecode::resolve_ast_grep_bin(); }};
}

// A mandatory subject that declares carrier types but names no consumer
// that is not also a producer.
bool is_orphan(const claudecode::CrossRepoConsumer& consumer, const LintProjects& projects) {
  if (consumer.change_intent != claudecode::ChangeIntent::MANDATORY_PROPAGATION || consumer.carrier_types.empty())
    return false;
  std::set<std::string> producers;
  for (const auto& name : consumer.found_in) producers.insert(detail::resolve_or_raw(name, projects));
  for (const auto& entry : consumer.missing_in)
    if (!producers.contains(detail::resolve_or_raw(entry.repo, projects))) return false;
  return true;
}

// The subject and its carrier types, each cut to the part after its last
// full stop ("a.b.Event" -> "Event"); an empty name is left out, a name
// ending in a full stop stays as an empty pattern.
std::vector<std::string> search_patterns(const claudecode::CrossRepoConsumer& consumer) {
  std::vector<std::string> patterns;
  auto add = [&patterns](const std::string& name) {
    if (name.empty()) return;
    const auto dot = name.rfind('.');
    patterns.push_back(dot == std::string::npos ? name : name.substr(dot + 1));
  };
  add(consumer.change_subject);
  for (const auto& carrier : consumer.carrier_types) add(carrier);
  return patterns;
}

// Searches each excluded repository that has a checkout and records what
// speaks against the exclusion under its repository key.
void search_exclusions(const claudecode::CrossRepoConsumer& consumer, const LintProjects& projects,
                       const utils::AstGrepSearch& search, core::Json& bad_faith) {
  for (const auto& entry : consumer.excluded_repos) {
    const LintProject* project = detail::find_project(entry.repo, projects);
    if (!project || project->local_dir().empty()) continue;
    const std::vector<std::string> patterns = search_patterns(consumer);
    const std::string& repo_key = project->formatted_repo_name();
    std::vector<core::Json> hits;
    try {
      hits = utils::grep_verify_excluded(project->local_dir(), patterns, search);
    } catch (const utils::LintEnvironmentError& error) {
      bad_faith[repo_key]["environment_error"] = error.what();
      continue;
    }
    if (hits.empty()) continue;
    core::Json& record = bad_faith[repo_key];
    record["change_subject"] = consumer.change_subject;
    record["patterns"] = patterns;
    core::Json kept = core::Json::array();
    for (std::size_t i = 0; i < hits.size() && i < KEPT_MATCHES; ++i) kept.push_back(hits[i]);
    record["matches"] = std::move(kept);
    record["match_count"] = hits.size();
  }
}

std::vector<std::string> sorted_keys(const core::Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return {keys.begin(), keys.end()};
}

}  // namespace

LintResult check_carrier_type_orphans(const claudecode::DebugAnalysis& analysis, const claudecode::ImplementationPlan&,
                                      const LintProjects& projects) {
  const utils::AstGrepSearch search = installed_ast_grep();
  core::Json orphans = core::Json::object();
  core::Json bad_faith = core::Json::object();
  for (const auto& consumer : analysis.cross_repo_consumers) {
    if (is_orphan(consumer, projects))
      orphans[consumer.change_subject] = {{"reason", ORPHAN_REASON}, {"carrier_types", consumer.carrier_types}};
    search_exclusions(consumer, projects, search, bad_faith);
  }

  LintResult result;
  if (!orphans.empty()) {
    const auto subjects = sorted_keys(orphans);
    result.violations["carrier_type_orphans_by_repo"] = std::move(orphans);
    result.summary_parts.push_back("carrier-type orphans — " + detail::join(subjects, ", ") + ".");
    for (const auto& subject : subjects) result.flat_violations.push_back("carrier_type_orphan[" + subject + "]");
  }
  if (!bad_faith.empty()) {
    const auto repos = sorted_keys(bad_faith);
    result.violations["bad_faith_exclusions_by_repo"] = std::move(bad_faith);
    result.summary_parts.push_back("bad-faith exclusions (ast-grep found references) — " + detail::join(repos, ", ") +
                                   ".");
    for (const auto& repo : repos) result.flat_violations.push_back("bad_faith_exclusion[" + repo + "]");
  }
  return result;
}

}  // namespace rirorer::services::plan_lint
