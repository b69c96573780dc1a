// The start-up fix prompt and the commit-description prompt.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::prompts {
namespace {

using customer_project_manager::CustomerProjectsManager;
using customer_project_manager::testing::ProjectParts;
using testing::PromptFixture;

struct StartAppCase {
  const char* name;
  std::optional<int> retry_count;
  std::optional<state::AiResultChanges> changes;
  std::optional<std::string> log_path;
  std::string expected;  // retry|log|files|diff
};

class StartAppFixPrompt : public ::testing::TestWithParam<StartAppCase> {};

TEST_P(StartAppFixPrompt, FillsTheAttemptAndTheLastChange) {
  PromptFixture fixture;
  fixture.prompt("fix_start_app_prompt",
                 "{retry_count}|{application_log_path}|{changed_files}|{changes_diff}\n\n{critical_constraints}\n\n"
                 "{skills_usage_instructions}\n\n{read_context_files_instructions}\n\n{review_pr_comments_replies}");
  state::FixIssueGraphState graph_state;
  graph_state.start_app_retry_count = GetParam().retry_count;
  graph_state.ai_result_changes = GetParam().changes;
  const data::Prompt prompt = build_start_app_fix_prompt(graph_state, GetParam().log_path, fixture.templates());
  EXPECT_EQ(prompt, (data::Prompt{.name = "START_APP_FIX_PROMPT",
                                  .content = GetParam().expected + "\n\nCC\n\n" + PromptFixture::general_skills() +
                                             "\n\nRC[CG]\n\nRR",
                                  .effort = "high",
                                  .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartAppFixPrompt,
    ::testing::Values(
        StartAppCase{"nothing_recorded", std::nullopt, std::nullopt, std::nullopt,
                     "1|application_logs/|No changed files recorded.|No diff available."},
        StartAppCase{"empty_record", 2, state::AiResultChanges("", "answer", {}), "",
                     "3|application_logs/|No changed files recorded.|No diff available."},
        StartAppCase{"files_in_order_without_diff", 0,
                     state::AiResultChanges("", "", {"src/b.ts", "src/a.ts", "src/b.ts"}), "logs/app",
                     "1|logs/app|- `src/b.ts`\n- `src/a.ts`\n- `src/b.ts`|No diff available."},
        StartAppCase{"diff_without_files", 4, state::AiResultChanges("+x\n-y", "", {}), std::nullopt,
                     "5|application_logs/|No changed files recorded.|+x\n-y"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommitDescriptionPrompt, CarriesOneBlockPerRepositoryAndTheUserInput) {
  PromptFixture fixture;
  fixture.prompt("commit_description_prompt", "{diffs}\n\n{user_inputs}\n\nEND");
  ProjectParts parts;
  parts.git->text_result = "diff --git a/x b/x";
  const CustomerProjectsManager manager("/w", {parts.project("team/api"), parts.project("team/web")}, nullptr);
  state::GitPRState pr_state;
  rirorer::testing::LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  const data::Prompt prompt = build_commit_description_info_prompt(pr_state, manager, fixture.templates());
  EXPECT_EQ(prompt, (data::Prompt{.name = "COMMIT_DESCRIPTION_INFO_PROMPT",
                                  .content = "<repo><repo_name>team/api</repo_name>\n<diff>\ndiff --git a/x b/x\n"
                                             "</diff></repo>\n<repo><repo_name>team/web</repo_name>\n<diff>\n"
                                             "diff --git a/x b/x\n</diff></repo>\n\nNo description provided.\n\nEND",
                                  .effort = "low",
                                  .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
  EXPECT_EQ(log.messages().front(), "Building commit description info prompt (MD-based)...");

  parts.git->text_result = "";
  pr_state.user_inputs = "Fix <the> bug";
  const CustomerProjectsManager one("/w", {parts.project("team/app")}, nullptr);
  EXPECT_EQ(build_commit_description_info_prompt(pr_state, one, fixture.templates()).content,
            "<repo><repo_name>team/app</repo_name>\n<diff>\n\n</diff></repo>\n\nFix <the> bug\n\nEND");
  pr_state.user_inputs = "";
  const CustomerProjectsManager none("/w", {}, nullptr);
  EXPECT_EQ(build_commit_description_info_prompt(pr_state, none, fixture.templates()).content,
            "No diffs available.\n\nEND");
}

}  // namespace
}  // namespace rirorer::workflow::prompts
