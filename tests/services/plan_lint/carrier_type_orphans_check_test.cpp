/*
 * Tests the plan-lint check for carrier types that reach no consumer and for repositories excluded
 * although their code still refers to the subject. The table suite covers the first half with
 * nothing excluded, so no search may start. The fixture suite covers the second half: it excludes
 * repositories, lets a fake ast-grep answer from a scenario, and looks at both the findings and
 * the recorded calls. Both suites compare complete results (violations, summary sentences, flat
 * lines), so a wording or order change in the check shows up here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/plan_lint/plan_lint_checks.hpp"
#include "services/plan_lint/plan_lint_test_support.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_ast_grep_program.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::plan_lint {
namespace {

using ::testing::IsEmpty;
using testing::lint_project;
using namespace test;

// Short names for the three intents the cases use. A carrier without consumers is reported under
// the mandatory one, while the other two pass with the same data.
constexpr auto MANDATORY = ChangeIntent::MANDATORY_PROPAGATION;
constexpr auto OPTIONAL = ChangeIntent::OPTIONAL_PROPAGATION;
constexpr auto SILENT = ChangeIntent::SILENT_RISK;

// Written out in full instead of shared with the check, so that a change of the reported wording
// fails the tests.
const std::string ORPHAN_REASON =
    "mandatory_propagation entry has no non-producer repo in missing_in[] but declares carrier_types — every consumer "
    "of the carrier must appear in planned_changes.";
// The exact error text a repository carries when the search program cannot be started.
const std::string NO_AST_GREP =
    "ast-grep binary not found in venv; ensure `ast-grep-cli` is installed. Refer to "
    "quorvelta_rirorer_cli/services/claudecode/plugins/quorvelta-skills/skills/ast-grep/SKILL.md.";

// Builds one consumer record from plain repository names. The names in consumers become missing_in
// entries without symbols, and those in excluded become exclusions whose reason appears in none of
// the expected results. The arguments are taken by value so that the loops can move the strings
// out.
CrossRepoConsumer subject(std::string name, ChangeIntent intent, std::vector<std::string> found_in,
                          std::vector<std::string> carriers, std::vector<std::string> consumers,
                          std::vector<std::string> excluded = {}) {
  CrossRepoConsumer consumer{.change_subject = std::move(name), .change_intent = intent,
                             .found_in = std::move(found_in), .carrier_types = std::move(carriers)};
  for (auto& repo : consumers) consumer.missing_in.push_back(entry(std::move(repo)));
  for (auto& repo : excluded) consumer.excluded_repos.push_back({.repo = std::move(repo), .reason = "unused"});
  return consumer;
}

// The record expected under one orphaned subject. The carriers are expected as the analysis gave
// them, empty strings included.
core::Json orphan(std::vector<std::string> carriers) {
  return {{"reason", ORPHAN_REASON}, {"carrier_types", std::move(carriers)}};
}

// Builds the complete expected result for orphans. The caller writes subjects and flat in
// ascending order by hand, because nothing is sorted here. Records for "b" and "a", for example,
// go with "a, b" and with the line for a before the line for b.
Expected orphans(std::vector<std::pair<std::string, core::Json>> records, std::string subjects,
                 std::vector<std::string> flat) {
  Expected expected;
  for (auto& [name, record] : records) expected.violations["carrier_type_orphans_by_repo"][name] = record;
  expected.summary = {"carrier-type orphans — " + subjects + "."};
  expected.flat = std::move(flat);
  return expected;
}

// ---- orphans (nothing excluded, so nothing is searched) ----------------------------------------

class CarrierOrphansTest : public ::testing::TestWithParam<CheckCase> {};

// The fake program is active although no case should need it: a search started for a case without
// exclusions would be recorded and break the last expectation.
TEST_P(CarrierOrphansTest, MandatoryCarriersNeedAConsumerThatIsNoProducer) {
  const CheckCase& c = GetParam();
  testing::FakeAstGrepProgram ast_grep(rirorer::testing::fake_program_dir("fake_ast_grep"));
  auto active = ast_grep.activate();
  const LintProjects projects = {lint_project("acme/api", "api", "/w/api"), lint_project("acme/web", "web", "/w/web")};
  expect_result(check_carrier_type_orphans(c.analysis, c.plan, projects), c.expected);
  EXPECT_THAT(ast_grep.calls(), IsEmpty());
}

// Producers and consumers are compared as resolved repositories, not as text: found_in "api" and
// consumer "acme/api" are the same project, so S stays an orphan, whereas adding "web" clears it.
// An empty carrier list is no finding. When subject b comes twice, the record with "New" replaces
// the one with "Old", and b still gets a single line, after a.
INSTANTIATE_TEST_SUITE_P(
    Table, CarrierOrphansTest,
    ::testing::Values(
        CheckCase{"no_consumers", analysis_of({}), plan_of({}), {}},
        CheckCase{"the_only_consumer_is_a_producer",
                  analysis_of({subject("S", MANDATORY, {"api"}, {"p.Dto", ""}, {"acme/api"})}), plan_of({}),
                  orphans({{"S", orphan({"p.Dto", ""})}}, "S", {"carrier_type_orphan[S]"})},
        CheckCase{"no_consumer_at_all", analysis_of({subject("S", MANDATORY, {}, {"Dto"}, {})}), plan_of({}),
                  orphans({{"S", orphan({"Dto"})}}, "S", {"carrier_type_orphan[S]"})},
        CheckCase{"one_consumer_outside_the_producers",
                  analysis_of({subject("S", MANDATORY, {"api"}, {"Dto"}, {"api", "web"})}), plan_of({}), {}},
        CheckCase{"no_carrier_types", analysis_of({subject("S", MANDATORY, {"api"}, {}, {"api"})}), plan_of({}), {}},
        CheckCase{"other_intents", analysis_of({subject("S", OPTIONAL, {}, {"Dto"}, {}),
                                                subject("T", SILENT, {}, {"Dto"}, {})}),
                  plan_of({}), {}},
        CheckCase{"one_record_per_subject_the_later_one_in_ascending_lines",
                  analysis_of({subject("b", MANDATORY, {}, {"Old"}, {}), subject("a", MANDATORY, {}, {"A"}, {}),
                               subject("b", MANDATORY, {}, {"New"}, {})}),
                  plan_of({}),
                  orphans({{"b", orphan({"New"})}, {"a", orphan({"A"})}}, "a, b",
                          {"carrier_type_orphan[a]", "carrier_type_orphan[b]"})}),
    case_name);

// ---- bad-faith exclusions, searched in real checkouts with the stand-in ast-grep --------------

class BadFaithExclusionTest : public ::testing::Test {
 protected:
  // The plan is empty in these tests, so the findings come from the consumers and the checkouts
  // alone.
  LintResult lint(const std::vector<CrossRepoConsumer>& consumers) const {
    return check_carrier_type_orphans(analysis_of(consumers), plan_of({}), projects);
  }
  core::Json generated_matches(const std::string& lang, const std::string& pattern, int count) const {
    core::Json matches = core::Json::array();
    for (int i = 0; i < count; ++i)
      matches.push_back({{"lang", lang}, {"pattern", pattern}, {"file", billing.str() + "/m" + std::to_string(i) + ".src"},
                         {"range", {{"start", {{"line", i}}}}}});
    return matches;
  }

  // Declaration order matters. The project list reads the paths of both directories, and active
  // comes from ast_grep, so these must be constructed first; destruction then runs the other way
  // and drops active before the program object.
  testing::TempDir billing, web;
  testing::FakeAstGrepProgram ast_grep{rirorer::testing::fake_program_dir("fake_ast_grep")};
  std::shared_ptr<void> active = ast_grep.activate();
  // The docs project has no checkout path, which gives the tests an excluded repository that is
  // known but cannot be searched.
  LintProjects projects = {lint_project("acme/billing", "billing", billing.str()),
                           lint_project("acme/web", "web", web.str()), lint_project("acme/docs", "docs", "")};
};

// The scenario answers for one root, pattern and language only, so web is searched without a find
// and must not appear in the result.
TEST_F(BadFaithExclusionTest, KeepsTwentyMatchesAndCountsThemAll) {
  ast_grep.set_scenario({{"rules", {{{"root", billing.str()}, {"pattern", "UserCreatedEvent"}, {"lang", "go"},
                                     {"matches", 25}}}}});

  // The patterns are the parts after the last dot: "producer.payloads.UserCreatedEvent" gives
  // "UserCreatedEvent" and "x.OrderDto" gives "OrderDto". The empty carrier adds nothing, but
  // "Tail." ends in a dot and leaves an empty pattern. With an optional intent the carriers cause
  // no orphan finding.
  const LintResult result = lint({subject("producer.payloads.UserCreatedEvent", OPTIONAL, {}, {"", "x.OrderDto", "Tail."},
                                          {}, {"acme/billing", "web", "ghost", "docs"})});

  // The record sits under the short key "billing" although the exclusion says "acme/billing". Of
  // the 25 matches the first 20 are listed, while match_count keeps the full number.
  core::Json expected = core::Json::object();
  expected["bad_faith_exclusions_by_repo"]["billing"] = {
      {"change_subject", "producer.payloads.UserCreatedEvent"},
      {"patterns", {"UserCreatedEvent", "OrderDto", ""}},
      {"matches", generated_matches("go", "UserCreatedEvent", 20)},
      {"match_count", 25}};
  expect_result(result, {expected, {"bad-faith exclusions (ast-grep found references) — billing."},
                         {"bad_faith_exclusion[billing]"}});
  // The last argument of a call is the directory searched. Twelve runs for billing and twelve for
  // web show that a find does not cut the search short; ghost (unknown) and docs (no checkout)
  // cause none.
  std::vector<std::string> roots;
  for (const auto& call : ast_grep.calls()) roots.push_back(call.back());
  std::vector<std::string> expected_roots(12, billing.str());
  expected_roots.insert(expected_roots.end(), 12, web.str());
  EXPECT_EQ(roots, expected_roots);
}

// Both subjects exclude billing, once by its short and once by its full name, and both find
// something there. The record is replaced as a whole: the two matches for "Order" are neither kept
// nor added to the count.
TEST_F(BadFaithExclusionTest, TheLaterSubjectWithMatchesDescribesTheRepository) {
  ast_grep.set_scenario({{"rules", {{{"pattern", "Order"}, {"lang", "tsx"}, {"matches", 2}},
                                    {{"pattern", "POST /api/v1/orders"}, {"lang", "python"}, {"matches", 1}}}}});

  const LintResult result = lint({subject("a.Order", SILENT, {}, {}, {}, {"billing"}),
                                  subject("POST /api/v1/orders", SILENT, {}, {}, {}, {"acme/billing"})});

  // A subject without a dot is searched unchanged, spaces and slashes included.
  core::Json expected = core::Json::object();
  expected["bad_faith_exclusions_by_repo"]["billing"] = {{"change_subject", "POST /api/v1/orders"},
                                                         {"patterns", {"POST /api/v1/orders"}},
                                                         {"matches", generated_matches("python", "POST /api/v1/orders", 1)},
                                                         {"match_count", 1}};
  expect_result(result, {expected, {"bad-faith exclusions (ast-grep found references) — billing."},
                         {"bad_faith_exclusion[billing]"}});
}

// PATH is pointed at an empty directory after the fixture has activated the fake program, so the
// lookup fails. The guard is declared after the directory and is therefore destroyed before it.
TEST_F(BadFaithExclusionTest, WithoutTheProgramEveryExcludedCheckoutCarriesTheEnvironmentError) {
  testing::TempDir empty_path;
  testing::ScopedEnv path("PATH", empty_path.str().c_str());

  // The first subject is empty and has no carriers, yet web still gets the error. The second shows
  // that a failing search does not hide the orphan finding for S.
  const LintResult result = lint({subject("", OPTIONAL, {}, {}, {}, {"web", "ghost", "docs"}),
                                  subject("S", MANDATORY, {}, {"Dto"}, {}, {"billing"})});

  core::Json expected = core::Json::object();
  expected["carrier_type_orphans_by_repo"]["S"] = orphan({"Dto"});
  expected["bad_faith_exclusions_by_repo"]["web"] = {{"environment_error", NO_AST_GREP}};
  expected["bad_faith_exclusions_by_repo"]["billing"] = {{"environment_error", NO_AST_GREP}};
  // Orphans come before exclusions, and within the exclusions billing comes before web although
  // web was excluded first.
  expect_result(result, {expected,
                         {"carrier-type orphans — S.", "bad-faith exclusions (ast-grep found references) — billing, web."},
                         {"carrier_type_orphan[S]", "bad_faith_exclusion[billing]", "bad_faith_exclusion[web]"}});
  EXPECT_THAT(ast_grep.calls(), IsEmpty());
}

}  // namespace
}  // namespace rirorer::services::plan_lint
