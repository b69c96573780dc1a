/*
 * Tests the service that runs the five plan-lint checks over one analysis and plan and merges
 * their results. The projects are given once, at construction, and serve for later lint calls. The
 * tests use one analysis that breaks all checks, one that passes, and one that breaks just two,
 * and look at the order in which keys, sentences and lines arrive. A last test takes the projects
 * away to see what still gets reported.
 */
#include "services/plan_lint/plan_lint_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/plan_lint/plan_lint_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::plan_lint {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::lint_project;
using namespace test;

// Spelled out here so that the flat line can be compared in full.
const std::string SERVICE_EMPTY_SYMBOLS =
    "runtime_semantics=\"full-runtime\" but consumer_symbols[] is empty; list at least one symbol whose side_effect "
    "is in ['network_call', 'persistence', 'prompt_rendering', 'test_execution'].";

// Breaks every check: api/a.ts is not planned, web lists no symbol, b is not
// verified, T accounts for no repository and its carrier reaches no consumer.
DebugAnalysis breaking_every_check() {
  // S lists both api and web in missing_in and so accounts for both projects; the unaccounted
  // repositories come from T alone. T has no entries at all, which also makes its carrier an
  // orphan.
  return analysis_of(
      {{.change_subject = "S",
        .change_intent = ChangeIntent::OPTIONAL_PROPAGATION,
        .missing_in = {entry("api", {needs_change("api/a.ts"), no_change("api/b.ts", "b", std::nullopt)}),
                       entry("acme/web")}},
       {.change_subject = "T", .change_intent = ChangeIntent::MANDATORY_PROPAGATION, .carrier_types = {"X"}}});
}

// The needed file is given by absolute path and planned as "api/a.ts", so a clean result also
// depends on both being placed in the same project.
TEST(PlanLintService, APlanThatPassesGivesACleanResult) {
  const PlanLintService service({lint_project("acme/api", "api", "/w/api")});
  const auto analysis = analysis_of({{.change_subject = "S",
                                      .change_intent = ChangeIntent::OPTIONAL_PROPAGATION,
                                      .missing_in = {entry("api", {needs_change("/w/api/a.ts")})}}});
  expect_result(service.lint(analysis, plan_of({{"api/a.ts"}})), {});
}

// The plan touches api, but in another file, so api/a.ts is still missing.
TEST(PlanLintService, RunsTheFiveChecksInTheirOrder) {
  const PlanLintService service({lint_project("acme/api", "api", "/w/api"), lint_project("acme/web", "web", "/w/web")});

  const LintResult result = service.lint(breaking_every_check(), plan_of({{"api/other.ts"}}));

  // The keys are not in alphabetical order ("carrier_type_orphans_by_repo" comes last), so this
  // holds only while the JSON type keeps insertion order and the checks run in this sequence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.violations.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("missing_files_by_repo", "terminal_violations_by_repo", "unverified_entries",
                                "unjustified_repos", "carrier_type_orphans_by_repo"));
  EXPECT_THAT(result.summary_parts,
              ElementsAre(StartsWith("consumer_symbols[needs_change=true].file not in planned_changes[].files — "),
                          StartsWith("runtime_semantics violations — "),
                          StartsWith("needs_change=false entries missing `verified_by`: "),
                          StartsWith("unjustified in-scope repos — "), StartsWith("carrier-type orphans — ")));
  // One line per check. The web entry was written "acme/web" but is reported under its short name.
  EXPECT_THAT(result.flat_violations,
              ElementsAre("api: missing files ['api/a.ts']", "web: runtime_semantics — " + SERVICE_EMPTY_SYMBOLS,
                          "change_subject=S repo=api symbol=b",
                          "unjustified_repos[T]: {'unaccounted_repos': ['api', 'web']}", "carrier_type_orphan[T]"));
}

// Three checks find nothing here, which shows that clean results in between leave no gaps or empty
// sentences.
TEST(PlanLintService, TheFirstAndFourthCheckKeepTheirOrder) {
  const PlanLintService service({lint_project("acme/api", "api", "/w/api"), lint_project("acme/web", "web", "/w/web")});
  const auto analysis = analysis_of({{.change_subject = "S",
                                      .change_intent = ChangeIntent::OPTIONAL_PROPAGATION,
                                      .missing_in = {entry("api", {needs_change("api/a.ts")})}}});

  const LintResult result = service.lint(analysis, plan_of({}));

  // The summary names just the kind of fault for S, while the flat line also gives the repository
  // concerned, web, because S accounts for api alone.
  EXPECT_THAT(result.summary_parts,
              ElementsAre("consumer_symbols[needs_change=true].file not in planned_changes[].files — api: api/a.ts.",
                          "unjustified in-scope repos — S: ['unaccounted_repos']."));
  EXPECT_THAT(result.flat_violations,
              ElementsAre("api: missing files ['api/a.ts']", "unjustified_repos[S]: {'unaccounted_repos': ['web']}"));
}

// Without projects no repository name resolves and no repository is in scope, so the coverage,
// runtime-semantics and unjustified-repository checks have nothing to report.
TEST(PlanLintService, WithoutProjectsEveryCheckStillRuns) {
  testing::LogCapture log("rirorer.services.plan_lint");
  const PlanLintService service({});

  const LintResult result = service.lint(breaking_every_check(), plan_of({}));

  // These two findings need no project: one is read straight from the symbols, the other from T
  // having carriers but no consumers.
  EXPECT_THAT(result.flat_violations, ElementsAre("change_subject=S repo=api symbol=b", "carrier_type_orphan[T]"));
  // The coverage and the runtime-semantics walks each warn of both consumer repositories.
  EXPECT_EQ(log.messages(logging::WARN_UI).size(), 4u);
}

}  // namespace
}  // namespace rirorer::services::plan_lint
