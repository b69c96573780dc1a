// The debug-and-plan and implement prompts, with the sections they read from
// the agent work folder's progress log.
#include "workflow/prompts/test_authoring_prompts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/prompt_helpers.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/test_authoring_prompts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using core::Json;
using detail::_build_previous_plan_lint_failure_section;
using detail::_build_prior_attempts_section;
using rirorer::testing::TempDir;
using testing::PromptFixture;

void append(const TempDir& workdir, const Json& entry) {
  context::append_progress_entry(context::get_pelverin_dir(workdir.str()), entry);
}

Json iteration_archive(int iteration, std::string ts) {
  return Json{{"phase", "iteration_archived"},
              {"iteration", iteration},
              {"attempt_id", "id" + std::to_string(iteration)},
              {"debug_analysis_path", "history/debug_analysis_id" + std::to_string(iteration) + ".json"},
              {"implementation_plan_path", "history/implementation_plan_id" + std::to_string(iteration) + ".json"},
              {"outcome", {{"errors_summary", "E" + std::to_string(iteration)}}},
              {"ts", std::move(ts)}};
}

std::string attempt_lines(int iteration) {
  const std::string n = std::to_string(iteration);
  return "- **iteration " + n + "** (attempt `id" + n + "`): analysis_path=`history/debug_analysis_id" + n +
         ".json`, plan_path=`history/implementation_plan_id" + n + ".json`\n  - errors after this attempt: E" + n +
         "\n";
}

const std::string kPriorHead =
    "## Prior Attempts (this task)\n\nEarlier iterations of this task ran `debug_and_plan` -> `implement` and tests "
    "still failed. Each entry below points at the archived analysis and plan that produced the listed errors. Read "
    "them before committing to a new hypothesis.\n\n";

TEST(PriorAttemptsSection, ListsTheLastFiveArchivesOldestFirst) {
  TempDir workdir;
  EXPECT_EQ(_build_prior_attempts_section(workdir.str()), "");
  for (int i = 1; i <= 7; ++i) append(workdir, iteration_archive(i, "2025-01-0" + std::to_string(i)));
  append(workdir, Json{{"phase", "other"}});
  std::string expected = kPriorHead;
  for (int i = 3; i <= 7; ++i) expected += attempt_lines(i);
  EXPECT_EQ(_build_prior_attempts_section(workdir.str()), expected + "\n");
}

TEST(PriorAttemptsSection, FillsGapsWithMarkers) {
  TempDir workdir;
  append(workdir, Json{{"phase", "iteration_archived"}, {"debug_analysis_path", nullptr}, {"outcome", Json::object()}});
  EXPECT_EQ(_build_prior_attempts_section(workdir.str()),
            kPriorHead +
                "- **iteration ?** (attempt `?`): analysis_path=`(missing)`, plan_path=`(missing)`\n"
                "  - errors after this attempt: (no summary)\n\n");
}

Json plan_lint_archive(std::optional<std::string> ts) {
  Json entry{{"phase", "plan_lint_archive"},
             {"attempt_id", "abc"},
             {"archived_paths",
              {{"debug_analysis_path", "h/a.json"}, {"implementation_plan_path", ""}}},
             {"missing_files_by_repo", {{"web", {"x.ts", "y.ts"}}, {"api", {"z.py"}}}},
             {"terminal_violations_by_repo", {{"api", "no terminal side effect"}}},
             {"unverified_entries", {"one", "two"}}};
  if (ts) entry["ts"] = *ts;
  return entry;
}

std::string plan_lint_section(const std::string& analysis, const std::string& plan, const std::string& summary) {
  return "<previous_plan_lint_failure>\n"
         "A previous attempt at this task produced a plan that the cross-repo lint rejected. The archived artifacts "
         "are at:\n- `" +
         analysis + "`\n- `" + plan +
         "`\n\nMissing terminal-side-effect coverage by repo (consumer_symbols not covered by `planned_changes[]`):\n" +
         summary +
         "\n\nAddress the root cause of the miss, not the symptom: read the archived `cross_repo_consumers[]`, identify "
         "which terminal-side-effect symbols you missed, and write a deeper trace this time. Self-reflect briefly in "
         "the new `debug_analysis.json` `details_markdown` (one paragraph: which symbol you missed last time, what "
         "made you stop short, what you will check this time). Then produce a new `cross_repo_consumers[]` that names "
         "those symbols with `runtime_semantics`, `verified_by`, and at least one `consumer_symbols[].side_effect` in "
         "the terminal set (`test_execution | persistence | prompt_rendering | network_call`) for every "
         "`full-runtime` repo.\n</previous_plan_lint_failure>\n";
}

const std::string kFullSummary =
    "- **api** missing files: z.py\n- **web** missing files: x.ts, y.ts\n"
    "- **api** runtime_semantics violation: no terminal side effect\n"
    "- Unverified `needs_change=false` entries: one; two";

struct LintCase {
  const char* name;
  std::optional<std::string> lint_ts;
  std::optional<std::string> iteration_ts;  // no value: no iteration archive
  bool shown;
};

class PlanLintFailureSection : public ::testing::TestWithParam<LintCase> {};

TEST_P(PlanLintFailureSection, IsHiddenOnlyByALaterIterationArchive) {
  TempDir workdir;
  if (GetParam().iteration_ts) append(workdir, iteration_archive(1, "2025-01-01T00:00:00Z"));
  append(workdir, plan_lint_archive(GetParam().lint_ts));
  if (GetParam().iteration_ts) append(workdir, iteration_archive(2, *GetParam().iteration_ts));
  EXPECT_EQ(_build_previous_plan_lint_failure_section(workdir.str()),
            GetParam().shown ? plan_lint_section("h/a.json", ".pelverin/history/implementation_plan_abc.json",
                                                 kFullSummary)
                             : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanLintFailureSection,
    ::testing::Values(LintCase{"later_iteration_hides", "2025-02-01T00:00:00Z", "2025-02-02T00:00:00Z", false},
                      LintCase{"equal_time_stamps_show", "2025-02-01T00:00:00Z", "2025-02-01T00:00:00Z", true},
                      LintCase{"earlier_iteration_shows", "2025-02-01T00:00:00Z", "2025-01-31T00:00:00Z", true},
                      LintCase{"lint_without_time_stamp_shows", std::nullopt, "2025-02-02T00:00:00Z", true},
                      LintCase{"no_iteration_archive_shows", "2025-02-01T00:00:00Z", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanLintFailureSectionFallbacks, NameTheDefaultArchivePathsAndTheMissingDetails) {
  TempDir workdir;
  EXPECT_EQ(_build_previous_plan_lint_failure_section(workdir.str()), "");
  append(workdir, Json{{"phase", "plan_lint_archive"}, {"missing_files_by_repo", Json::object()}});
  EXPECT_EQ(_build_previous_plan_lint_failure_section(workdir.str()),
            plan_lint_section(".pelverin/history/debug_analysis_?.json",
                              ".pelverin/history/implementation_plan_?.json",
                              "(no structured details captured; read the archived files directly)"));
}

const std::string kDebugTemplate =
    "{repositories}\n\n{critical_constraints}\n\n{skills_usage_instructions}\n\n{inlined_artifacts_notice}\n\n"
    "<artifacts><p source=\"notes.md\"/></artifacts>\n\n{tool_preference}\n\n{tdd_plan_section}\n\n"
    "{implementation_status_section}\n\n{prior_attempts_section}\n\n{previous_plan_lint_failure_section}\n\nEND";

TEST(DebugAndPlanPrompt, AddsTheIterationSectionsOnlyOnALaterIteration) {
  PromptFixture fixture;
  fixture.prompt("debug_and_plan_prompt", kDebugTemplate);
  TempDir workdir;
  workdir.write("notes.md", "n");
  append(workdir, iteration_archive(1, "2025-03-01"));
  append(workdir, plan_lint_archive("2025-01-01"));  // superseded by the archive before it
  const TestAuthoringPrompts prompts(TestAuthoringGuidance{"PLAN"}, fixture.templates());
  const std::map<std::string, std::string> dirs{{"api", "/w/api"}, {"web", "/w/web"}};
  const std::string head = "- **api**: `/w/api`\n- **web**: `/w/web`\n\nCC\n\n" + PromptFixture::general_skills() +
                           "\n\nIA\n\n<artifacts><p source=\"notes.md\">n</p></artifacts>\n\nTP\n\nPLAN\n\n";

  const data::Prompt first = prompts.build_debug_and_plan_prompt(dirs, workdir.str());
  EXPECT_EQ(first, (data::Prompt{.name = "DEBUG_AND_PLAN_PROMPT", .content = head + "END", .effort = "high"}));
  const state::RirorerContext first_pass(0, "i", {}, {}, "", {});
  EXPECT_EQ(prompts.build_debug_and_plan_prompt(dirs, workdir.str(), &first_pass), first);

  const state::RirorerContext later(2, "i", {}, {}, "", {});
  EXPECT_EQ(prompts.build_debug_and_plan_prompt({}, workdir.str(), &later).content,
            "No repositories specified" + head.substr(head.find("\n\nCC")) + build_implementation_status_section("") +
                "\n\n" + kPriorHead + attempt_lines(1) + "\n\n\nEND");
}

TEST(ImplementPrompt, FillsTheSixValuesAndInlinesTheArtifacts) {
  PromptFixture fixture;
  fixture.prompt("implement_prompt",
                 "{application_log_path}\n\n{critical_constraints}\n\n{skills_usage_instructions}\n\n"
                 "{inlined_artifacts_notice}\n\n<artifacts><p source=\"gone.md\"/><q source=\"q.md\"/></artifacts>"
                 "\n\n{tool_preference}\n\n{review_pr_comments_replies}");
  TempDir workdir;
  workdir.write("q.md", "{q}");
  const TestAuthoringPrompts prompts(TestAuthoringGuidance{"unused"}, fixture.templates());
  const state::RirorerContext context(1, "i", {}, {}, "", {}, {.application_log_path = "/logs"});
  rirorer::testing::LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  const data::Prompt prompt = prompts.build_implement_prompt(context, workdir.str());
  EXPECT_EQ(prompt, (data::Prompt{.name = "IMPLEMENT_PROMPT",
                                  .content = "/logs\n\nCC\n\n" + PromptFixture::general_skills() +
                                             "\n\nIA\n\n<artifacts><q source=\"q.md\">{q}</q></artifacts>\n\nTP\n\nRR",
                                  .effort = "high"}));
  EXPECT_THAT(log.messages(), ::testing::ElementsAre("Building implement prompt (MD-based)...",
                                                     "Implement prompt built (MD-based). Length: " +
                                                         std::to_string(prompt.content.size()) + " chars"));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
