// The review-comment, replies-repair and drift-reconciliation prompts.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/review_comment_prompts_detail.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::LogCapture;
using testing::PromptFixture;

// Checks the prompts for answering review comments and for reconciling replies with reverted
// changes. This helper builds the context for the first group: a negative count leaves the comment
// tree null, and zero gives a tree that reports no comments, so both forms of "nothing to do" can
// be tested. The tree carries a count but no comments. The later tests pass error text or JSON
// records straight to the builders and compare the prompt, the table or the log.
state::RirorerContext context_with_comments(std::int64_t total_count, std::optional<std::string> log_path) {
  state::CommentTreePtr tree;
  if (total_count >= 0) {
    auto made = std::make_shared<services::git::helper::CommentTree>();
    made->total_count = total_count;
    tree = made;
  }
  return state::RirorerContext(0, "issue", {}, {}, "", {},
                               {.application_log_path = std::move(log_path), .github_comment_tree = tree});
}

TEST(FixPrCommentsPrompt, WithoutCommentsReadsNothing) {
  rirorer::testing::TempDir empty;
  // Points at an empty folder, so requiring a template from it would throw; the fixed answer has
  // to come before that. It also carries no effort.
  const PromptTemplates nothing(empty.path());
  for (const std::int64_t count : {std::int64_t{-1}, std::int64_t{0}}) {
    // Made anew for each count, so that the single expected message belongs to that call alone.
    LogCapture log(detail::PROMPT_BUILDER_LOGGER);
    EXPECT_EQ(build_fix_pr_commands_prompt(context_with_comments(count, "logs"), nothing),
              (data::Prompt{.name = "FIX_PR_COMMENTS_PROMPT",
                            .content = "No GitHub comments found to process.",
                            .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW}));
    EXPECT_THAT(log.messages(), ElementsAre("Building fix PR comments prompt (MD-based)..."));
  }
}

// "JS {literal}" must arrive with its braces intact: filling that fragment like a template would
// fail for lack of a value named "literal". The read-context fragment is filled, which turns its
// placeholder into CG. An empty log path is replaced by a default folder.
TEST(FixPrCommentsPrompt, FillsTheReplyFormatLiterally) {
  PromptFixture fixture;
  fixture.prompt("fix_pr_comments_prompt",
                 "{pr_comments_jsonl_structure}\n\n{application_log_path}\n\n{critical_constraints}\n\n"
                 "{skills_usage_instructions}\n\n{read_context_files_instructions}");
  const data::Prompt prompt = build_fix_pr_commands_prompt(context_with_comments(2, ""), fixture.templates());
  EXPECT_EQ(prompt, (data::Prompt{.name = "FIX_PR_COMMENTS_PROMPT",
                                  .content = "JS {literal}\n\napplication_logs/\n\nCC\n\n" +
                                             PromptFixture::general_skills() + "\n\nRC[CG]",
                                  .effort = "medium",
                                  .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW}));
}

TEST(FixPrCommentsValidationErrorsPrompt, QuotesTheErrorAndDropsAnEmptyOne) {
  PromptFixture fixture;
  fixture.prompt("fix_pr_comments_validation_errors_prompt", "Repair:\n\n{validation_errors}\n\nDone.");
  EXPECT_EQ(build_fix_pr_comments_validation_errors_prompt("Line 2: Invalid JSON", fixture.templates()),
            (data::Prompt{.name = "FIX_PR_COMMENTS_VALIDATION_ERRORS",
                          .content = "Repair:\n\nLine 2: Invalid JSON\n\nDone.",
                          .effort = "medium",
                          .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW}));
  // An empty error takes its line and one pair of line breaks with it, so a single blank line
  // remains between the two texts.
  EXPECT_EQ(build_fix_pr_comments_validation_errors_prompt("", fixture.templates()).content, "Repair:\n\nDone.");
}

// A pipe would end a table cell and a line break would end the row, so the first is escaped and
// the second becomes a space. Absent keys give empty cells, with the "@" still standing between
// them. A path that occurs twice keeps both rows in input order, and keys outside the table are
// ignored.
TEST(DriftTable, RendersOneEscapedRowPerRecord) {
  const std::vector<core::Json> records{
      {{"path", "src/app.js"},
       {"applied_in_phase", "fix_pr_comments"},
       {"applied_in_ts", "T1"},
       {"revert_reason", "restored"},
       {"original_reason", "ignored"}},
      {{"path", "only.js"}},
      {{"path", "a|b.js"}, {"applied_in_phase", "p"}, {"applied_in_ts", "t"}, {"revert_reason", "line 1\nuses | bar"}},
      {{"path", "src/app.js"}, {"revert_reason", "again"}},
  };
  EXPECT_EQ(detail::_render_drift_table_for_reconciliation(records),
            "| file | applied_in_phase @ ts | revert_reason |\n"
            "|---|---|---|\n"
            "| `src/app.js` | fix_pr_comments @ T1 | restored |\n"
            "| `only.js` |  @  |  |\n"
            "| `a\\|b.js` | p @ t | line 1 uses \\| bar |\n"
            "| `src/app.js` |  @  | again |");
}

// The logged length counts characters, not bytes: the fallback has 66 characters but 68 bytes,
// because its dash takes three. For two records the header lines take 48 and 13 characters and
// each row 16, which with three line breaks makes 96.
TEST(ReconcilePrRepliesPrompt, LogsTheRecordCountAndFallsBackWithoutRecords) {
  PromptFixture fixture;
  fixture.prompt("reconcile_pr_replies_against_drift_prompt", "{drift_table}");
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  const std::string fallback = "_(no reverts recorded — this prompt should not have been invoked)_";
  EXPECT_EQ(build_reconcile_pr_replies_against_drift_prompt({}, fixture.templates()),
            (data::Prompt{.name = "RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT",
                          .content = fallback,
                          .effort = "medium",
                          .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW}));
  // The returned prompt is not needed here; this call is made for its log lines.
  build_reconcile_pr_replies_against_drift_prompt({core::Json{{"path", "x"}}, core::Json{{"path", "y"}}},
                                                  fixture.templates());
  EXPECT_THAT(log.messages(),
              ElementsAre("Building reconcile-PR-replies-against-drift prompt (MD-based)...",
                          "Reconcile PR replies prompt built (MD-based). Length: 66 chars, records: 0",
                          "Building reconcile-PR-replies-against-drift prompt (MD-based)...",
                          "Reconcile PR replies prompt built (MD-based). Length: 96 chars, records: 2"));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
