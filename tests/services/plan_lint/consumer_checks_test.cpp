/*
 * Tests three plan-lint checks that walk the consumer entries of an analysis: needed files the
 * plan leaves out, entries whose runtime semantics are not backed up, and symbols that claim to
 * need no change without saying why. Each check has a table of cases whose complete result is
 * compared. Separate tests cover what the tables leave out, namely the warnings logged during the
 * coverage walk and the exact end of a summary sentence. The first two checks resolve repository
 * names through the shared project list, while the third gets no projects and reports names as
 * written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/plan_lint/plan_lint_checks.hpp"
#include "services/plan_lint/plan_lint_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::plan_lint {
namespace {

using ::testing::ElementsAre;
using testing::lint_project;
using namespace test;

// Both projects have a checkout path, so a case can name the same file by absolute path, by short
// name or by qualified name.
const LintProjects PROJECTS = {lint_project("acme/billing", "billing", "/srv/work/billing"),
                               lint_project("acme/web", "web", "/srv/work/web")};

// The fixed start of the coverage sentence. The cases append the repositories, parted by "; ",
// with their files parted by ", ".
const std::string COVERAGE = "consumer_symbols[needs_change=true].file not in planned_changes[].files — ";

// A consumer with nothing but a subject and its entries. Producers, carriers and exclusions stay
// at their defaults because these tests do not depend on them.
CrossRepoConsumer consumer(std::string subject, std::vector<CrossRepoConsumerEntry> entries) {
  return {.change_subject = std::move(subject), .missing_in = std::move(entries)};
}

// ---- coverage -------------------------------------------------------------------------

class ConsumerCoverageTest : public ::testing::TestWithParam<CheckCase> {};

// The expected files are in repository-led form such as "billing/src/a.ts", whatever form the
// analysis used.
TEST_P(ConsumerCoverageTest, ReportsNeededFilesThePlanLeavesOut) {
  const CheckCase& c = GetParam();
  expect_result(check_consumer_coverage(c.analysis, c.plan, PROJECTS), c.expected);
}

// Paths are brought to one form before they are compared: "/srv/work/billing/src/a.ts" is covered
// by a planned "acme/billing/src/a.ts", and "billing\\src\\b.ts" by "/srv/work/billing/src/b.ts".
// A file needed by both S and T is listed once, and files and repositories come in ascending order
// rather than in the order of the entries. With "billing/y.ts" planned, only "billing/x.ts" is
// left for billing. A file or repository that cannot be placed gives no finding.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsumerCoverageTest,
    ::testing::Values(
        CheckCase{"no_consumers", analysis_of({}), plan_of({}), {}},
        CheckCase{"empty_missing_in", analysis_of({consumer("S", {})}), plan_of({}), {}},
        CheckCase{"symbols_needing_no_change_are_ignored",
                  analysis_of({consumer("S", {entry("billing", {no_change("billing/src/a.ts", "a", std::nullopt)})})}),
                  plan_of({}),
                  {}},
        CheckCase{"every_needed_file_planned",
                  analysis_of({consumer("S", {entry("billing", {needs_change("billing/src/a.ts")})})}),
                  plan_of({{"x"}, {"billing/src/a.ts"}}),
                  {}},
        CheckCase{"planned_in_another_form",
                  analysis_of({consumer("S", {entry("acme/billing", {needs_change("/srv/work/billing/src/a.ts"),
                                                                     needs_change("billing\\src\\b.ts")})})}),
                  plan_of({{"acme/billing/src/a.ts", "/srv/work/billing/src/b.ts"}}),
                  {}},
        CheckCase{"the_plan_names_nothing_for_the_repository",
                  analysis_of({consumer("S", {entry("billing", {needs_change("billing/src/b.ts"),
                                                                needs_change("billing/src/a.ts")})}),
                               consumer("T", {entry("billing", {needs_change("/srv/work/billing/src/a.ts")})})}),
                  plan_of({{"web/src/a.ts"}}),
                  {json(R"({"missing_files_by_repo": {"billing": ["billing/src/a.ts", "billing/src/b.ts"]}})"),
                   {COVERAGE + "billing: billing/src/a.ts, billing/src/b.ts."},
                   {"billing: missing files ['billing/src/a.ts', 'billing/src/b.ts']"}}},
        CheckCase{"repositories_in_key_order",
                  analysis_of({consumer("S", {entry("web", {needs_change("web/app.ts")}),
                                              entry("billing", {needs_change("billing/x.ts"),
                                                                needs_change("billing/y.ts")})})}),
                  plan_of({{"billing/y.ts"}}),
                  {json(R"({"missing_files_by_repo": {"billing": ["billing/x.ts"], "web": ["web/app.ts"]}})"),
                   {COVERAGE + "billing: billing/x.ts; web: web/app.ts."},
                   {"billing: missing files ['billing/x.ts']", "web: missing files ['web/app.ts']"}}},
        CheckCase{"unplaceable_files_and_unknown_repositories_count_as_covered",
                  analysis_of({consumer("S", {entry("billing", {needs_change("src/a.ts")}),
                                              entry("ghost", {needs_change("ghost/a.ts")})})}),
                  plan_of({}),
                  {}}),
    case_name);

// The table treats unplaceable files and unknown repositories as covered; this test makes sure
// they do not vanish silently. The warnings follow the entries, billing before ghost.
TEST(ConsumerCoverage, WarnsOfUnknownRepositoriesAndUnplaceableFilesInWalkOrder) {
  // The capture has to exist before the check runs, since it is what the messages are read from
  // afterwards.
  testing::LogCapture log("rirorer.services.plan_lint");
  const auto analysis = analysis_of({consumer("S", {entry("billing", {needs_change("src/a.ts")}), entry("ghost")})});
  check_consumer_coverage(analysis, plan_of({}), PROJECTS);
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Plan-lint: consumer_symbols entry for repo 'billing' has file 'src/a.ts' that does not "
                          "resolve under that repo; treating as covered to avoid false positives.",
                          "Plan-lint: cross_repo_consumers references unknown repo 'ghost'; dropping symbol-level "
                          "checks."));
}

// ---- runtime semantics ---------------------------------------------------------------------

const std::string TERMINALS = "['network_call', 'persistence', 'prompt_rendering', 'test_execution']";
// Built from TERMINALS, which must stay defined above it: namespace-scope strings in one source
// file are initialised from top to bottom.
const std::string EMPTY_SYMBOLS = "runtime_semantics=\"full-runtime\" but consumer_symbols[] is empty; list at least "
                                  "one symbol whose side_effect is in " + TERMINALS + ".";
// The reason when symbols are listed but none has a terminal side effect, in contrast to an empty
// list.
const std::string NON_TERMINAL = "runtime_semantics=\"full-runtime\" requires at least one "
                                 "consumer_symbols[].side_effect in " + TERMINALS +
                                 "; the agent stopped at a non-terminal symbol.";
// Concerns the sentence on the entry itself, not the one on a symbol.
const std::string CONTEXT_ONLY = "runtime_semantics=\"context-only\" requires a repo-level `verified_by` sentence "
                                 "explaining why no terminal-side-effect change is needed.";

// Builds a case and its complete expected result from pairs of repository and reason. The summary
// and the flat lines follow the order of the pairs, so the caller must give them in ascending key
// order and name a repository once; a repeat would overwrite the JSON entry but still add a second
// line. No pairs means a clean result.
CheckCase semantics_case(std::string name, std::vector<CrossRepoConsumerEntry> entries,
                         std::vector<std::pair<std::string, std::string>> reasons) {
  Expected expected;
  if (!reasons.empty()) {
    std::string details;
    core::Json by_repo = core::Json::object();
    for (const auto& [repo, reason] : reasons) {
      by_repo[repo] = reason;
      // The separator goes before every pair but the first, giving "billing: <reason>; web:
      // <reason>".
      details += (details.empty() ? "" : "; ") + repo + ": " + reason;
      expected.flat.push_back(repo + ": runtime_semantics — " + reason);
    }
    expected.violations["terminal_violations_by_repo"] = by_repo;
    // The reasons already end in a full stop, so the sentence ends in two.
    expected.summary = {"runtime_semantics violations — " + details + "."};
  }
  return {std::move(name), analysis_of({consumer("S", std::move(entries))}), plan_of({}), std::move(expected)};
}

class RuntimeSemanticsTest : public ::testing::TestWithParam<CheckCase> {};

// The check takes no plan. The empty one in the cases is there because CheckCase holds one.
TEST_P(RuntimeSemanticsTest, ReportsOneReasonPerRepository) {
  const CheckCase& c = GetParam();
  expect_result(check_runtime_semantics(c.analysis, PROJECTS), c.expected);
}

// Entries made without a semantics argument behave as full-runtime in these cases. FULL is written
// out only where a sentence has to follow it in the argument list.
constexpr auto CONTEXT = RuntimeSemantics::CONTEXT_ONLY;
constexpr auto FULL = RuntimeSemantics::FULL_RUNTIME;

// A sentence does not replace the symbols that full-runtime asks for, and a sentence of blanks,
// tabs or line breaks counts as missing for context-only. "billing" and "acme/billing" share one
// key: a later reason replaces the earlier one, but a later entry without fault leaves it
// standing. The unknown repository ghost gets no reason, although it lists no symbols either.
INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeSemanticsTest,
    ::testing::Values(
        semantics_case("full_runtime_with_only_non_terminal_symbols",
                       {entry("billing", {with_effect(SideEffect::NONE), with_effect(SideEffect::NONE)})},
                       {{"billing", NON_TERMINAL}}),
        semantics_case("full_runtime_without_symbols", {entry("billing", {}, FULL, "verified elsewhere")},
                       {{"billing", EMPTY_SYMBOLS}}),
        semantics_case("one_terminal_symbol_is_enough",
                       {entry("billing", {with_effect(SideEffect::NONE), with_effect(SideEffect::NETWORK_CALL)})}, {}),
        semantics_case("context_only_with_a_blank_sentence", {entry("billing", {}, CONTEXT, " \t\n")},
                       {{"billing", CONTEXT_ONLY}}),
        semantics_case("context_only_with_a_sentence", {entry("billing", {}, CONTEXT, "types only")}, {}),
        semantics_case("the_later_reason_of_one_repository_wins",
                       {entry("billing", {}, CONTEXT, ""), entry("acme/billing", {})}, {{"billing", EMPTY_SYMBOLS}}),
        semantics_case("a_later_entry_without_reason_removes_nothing",
                       {entry("billing", {}, CONTEXT, ""), entry("acme/billing", {}, CONTEXT, "fine")},
                       {{"billing", CONTEXT_ONLY}}),
        semantics_case("repositories_in_key_order", {entry("web", {}), entry("ghost", {}), entry("billing", {}, CONTEXT, "")},
                       {{"billing", CONTEXT_ONLY}, {"web", EMPTY_SYMBOLS}})),
    case_name);

// Fixes the doubled full stop as part of the output: the reason ends in "]." and the sentence adds
// another.
TEST(RuntimeSemantics, TheSummaryEndsInTwoFullStops) {
  const auto result = check_runtime_semantics(analysis_of({consumer("S", {entry("billing", {})})}), PROJECTS);
  // Asserted rather than expected, because reading element 0 of an empty list would be undefined
  // behaviour.
  ASSERT_EQ(result.summary_parts.size(), 1u);
  EXPECT_THAT(result.summary_parts[0], ::testing::EndsWith("'test_execution'].."));
}

// ---- unverified symbols ---------------------------------------------------------------------

class UnverifiedSymbolsTest : public ::testing::TestWithParam<CheckCase> {};

// Neither a plan nor projects are passed, so a repository that no project knows is reported like
// the others.
TEST_P(UnverifiedSymbolsTest, ListsSymbolsWithoutChangeOrSentence) {
  const CheckCase& c = GetParam();
  expect_result(check_unverified_no_change_symbols(c.analysis), c.expected);
}

// Symbols that need a change are skipped, and a sentence such as "read only" is enough for the
// rest. Absent, empty and blank sentences are treated alike. The label falls back from the symbol
// name to the file and then to "<unknown>", so an unnamed symbol in billing/b.ts reads
// "symbol=billing/b.ts". The lines keep the order of the analysis, unsorted.
INSTANTIATE_TEST_SUITE_P(
    Table, UnverifiedSymbolsTest,
    ::testing::Values(
        CheckCase{"nothing_to_verify",
                  analysis_of({consumer("S", {entry("billing", {needs_change("billing/a.ts"),
                                                                no_change("billing/b.ts", "b", "read only")})})}),
                  plan_of({}),
                  {}},
        CheckCase{"absent_empty_and_blank_sentences_in_document_order",
                  analysis_of({consumer("MAX", {entry("billing", {no_change("billing/a.ts", "a", std::nullopt),
                                                                  no_change("billing/b.ts", "", ""),
                                                                  no_change("", "", " \n")}),
                                                entry("ghost", {no_change("g.ts", "g", std::nullopt)})})}),
                  plan_of({}),
                  {json(R"({"unverified_entries": ["change_subject=MAX repo=billing symbol=a",
                        "change_subject=MAX repo=billing symbol=billing/b.ts",
                        "change_subject=MAX repo=billing symbol=<unknown>", "change_subject=MAX repo=ghost symbol=g"]})"),
                   {"needs_change=false entries missing `verified_by`: change_subject=MAX repo=billing symbol=a, "
                    "change_subject=MAX repo=billing symbol=billing/b.ts, change_subject=MAX repo=billing "
                    "symbol=<unknown>, change_subject=MAX repo=ghost symbol=g."},
                   {"change_subject=MAX repo=billing symbol=a", "change_subject=MAX repo=billing symbol=billing/b.ts",
                    "change_subject=MAX repo=billing symbol=<unknown>", "change_subject=MAX repo=ghost symbol=g"}}}),
    case_name);

}  // namespace
}  // namespace rirorer::services::plan_lint
