/*
 * Runs check_unjustified_repos over a table of analyses and compares the complete lint result with
 * exact expected values: the violations JSON, the summary and the flat lines. The rows share the
 * same two in-scope projects, api and web, and carry an empty plan, because the check reads only
 * the analysis and the projects. Each row goes from the instantiation through the parameterised
 * test into expect_result, which compares the JSON as dumped text, so the order of keys counts.
 * The empty project list has its own test, since the table fixes the projects.
 */
#include <gtest/gtest.h>

#include "services/plan_lint/plan_lint_checks.hpp"
#include "services/plan_lint/plan_lint_test_support.hpp"

namespace rirorer::services::plan_lint {
namespace {

using testing::lint_project;
using namespace test;

// Qualified name, key and path of each project. Analyses may name a repository as acme/api or api,
// and both account for the key api, which is the form unaccounted_repos reports.
const LintProjects REPO_PROJECTS = {lint_project("acme/api", "api", "/w/api"), lint_project("acme/web", "web", "/w/web")};

// The intent decides which rule applies: a mandatory subject must give a reason for each
// exclusion, and a silent-risk subject must give a verified_by sentence for each missing_in entry.
// The optional rows show that neither is asked of them.
constexpr auto MANDATORY_INTENT = ChangeIntent::MANDATORY_PROPAGATION;
constexpr auto OPTIONAL_INTENT = ChangeIntent::OPTIONAL_PROPAGATION;
constexpr auto SILENT_INTENT = ChangeIntent::SILENT_RISK;

CrossRepoConsumer consumer_of(std::string name, ChangeIntent intent, std::vector<std::string> found_in,
                          std::vector<CrossRepoConsumerEntry> missing_in, std::vector<ExcludedRepo> excluded) {
  return {.change_subject = std::move(name), .change_intent = intent, .found_in = std::move(found_in),
          .missing_in = std::move(missing_in), .excluded_repos = std::move(excluded)};
}

// Passes the sentence explicitly because entry() fills in "checked" by default, which would hide
// the blank-sentence cases.
CrossRepoConsumerEntry verified(std::string repo, std::string sentence) {
  return entry(std::move(repo), {}, RuntimeSemantics::CONTEXT_ONLY, std::move(sentence));
}

// Row names become test name suffixes through case_name, so they must be unique and hold only
// letters, digits and underscores.
class UnjustifiedReposTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UnjustifiedReposTest, EverySubjectAccountsForEveryRepository) {
  const CheckCase& c = GetParam();
  expect_result(check_unjustified_repos(c.analysis, REPO_PROJECTS), c.expected);
}

// The JSON keeps the order of the analysis while summary and flat lines are sorted by subject: T
// then S in the JSON, S then T in the text. A repository out of scope, such as other/lib, accounts
// for nothing. In the last row the first X leaves web unaccounted and the second leaves api; only
// api is expected, so the later consumer's list replaces the earlier one instead of joining it.
// That row's summary sorts the reason keys, but its flat line keeps their payload order.
INSTANTIATE_TEST_SUITE_P(
    Table, UnjustifiedReposTest,
    ::testing::Values(
        CheckCase{"no_consumers", analysis_of({}), plan_of({}), {}},
        CheckCase{"producers_and_exclusions_account_whatever_the_reason",
                  analysis_of({consumer_of("S", OPTIONAL_INTENT, {"api"}, {}, {{"web", ""}})}), plan_of({}), {}},
        CheckCase{"qualified_and_bare_names_resolve_to_the_key",
                  analysis_of({consumer_of("S", MANDATORY_INTENT, {"web"}, {entry("acme/api")}, {})}), plan_of({}), {}},
        CheckCase{"all_three_lists_empty_subjects_in_ascending_order",
                  analysis_of({consumer_of("T", OPTIONAL_INTENT, {}, {entry("other/lib")}, {}), consumer_of("S", SILENT_INTENT, {}, {}, {})}),
                  plan_of({}),
                  {json(R"({"unjustified_repos": {"T": {"unaccounted_repos": ["api", "web"]},
                                                   "S": {"unaccounted_repos": ["api", "web"]}}})"),
                   {"unjustified in-scope repos — S: ['unaccounted_repos']; T: ['unaccounted_repos']."},
                   {"unjustified_repos[S]: {'unaccounted_repos': ['api', 'web']}",
                    "unjustified_repos[T]: {'unaccounted_repos': ['api', 'web']}"}}},
        CheckCase{"mandatory_exclusion_without_reason",
                  analysis_of({consumer_of("MAX_RETRY_ATTEMPTS", MANDATORY_INTENT, {}, {entry("api")}, {{"web", ""}})}),
                  plan_of({}),
                  {json(R"({"unjustified_repos": {"MAX_RETRY_ATTEMPTS":
                                                   {"mandatory_propagation_excluded_without_reason": ["web"]}}})"),
                   {"unjustified in-scope repos — MAX_RETRY_ATTEMPTS: ['mandatory_propagation_excluded_without_reason']."},
                   {"unjustified_repos[MAX_RETRY_ATTEMPTS]: {'mandatory_propagation_excluded_without_reason': ['web']}"}}},
        CheckCase{"a_blank_reason_names_the_repository_as_written",
                  analysis_of({consumer_of("S", MANDATORY_INTENT, {"api"}, {}, {{"acme/web", " \t\n"}})}), plan_of({}),
                  {json(R"({"unjustified_repos": {"S": {"mandatory_propagation_excluded_without_reason": ["acme/web"]}}})"),
                   {"unjustified in-scope repos — S: ['mandatory_propagation_excluded_without_reason']."},
                   {"unjustified_repos[S]: {'mandatory_propagation_excluded_without_reason': ['acme/web']}"}}},
        CheckCase{"silent_risk_consumers_need_a_sentence",
                  analysis_of({consumer_of("S", SILENT_INTENT, {}, {verified("web", " "), verified("acme/api", "")}, {}),
                               consumer_of("T", OPTIONAL_INTENT, {}, {verified("web", ""), verified("api", "")}, {})}),
                  plan_of({}),
                  {json(R"({"unjustified_repos": {"S": {"silent_risk_repos_missing_verified_by": ["web", "acme/api"]}}})"),
                   {"unjustified in-scope repos — S: ['silent_risk_repos_missing_verified_by']."},
                   {"unjustified_repos[S]: {'silent_risk_repos_missing_verified_by': ['web', 'acme/api']}"}}},
        CheckCase{"one_payload_per_subject_keeping_the_first_order_of_its_keys",
                  analysis_of({consumer_of("X", MANDATORY_INTENT, {}, {entry("api")}, {{"zeta", ""}}),
                               consumer_of("X", MANDATORY_INTENT, {}, {}, {{"web", ""}})}),
                  plan_of({}),
                  {json(R"({"unjustified_repos": {"X": {"unaccounted_repos": ["api"],
                                                   "mandatory_propagation_excluded_without_reason": ["web"]}}})"),
                   {"unjustified in-scope repos — X: ['mandatory_propagation_excluded_without_reason', "
                    "'unaccounted_repos']."},
                   {"unjustified_repos[X]: {'unaccounted_repos': ['api'], "
                    "'mandatory_propagation_excluded_without_reason': ['web']}"}}}),
    case_name);

// With projects in scope, a subject whose lists are all empty is a violation, as the table shows.
// Here the same kind of subject must give an empty result.
TEST(UnjustifiedRepos, NoProjectsSwitchTheCheckOff) {
  expect_result(check_unjustified_repos(analysis_of({{.change_subject = "S"}}), {}), {});
}

}  // namespace
}  // namespace rirorer::services::plan_lint
