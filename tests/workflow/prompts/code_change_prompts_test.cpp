// The code-change, verify-prior-iteration and self-review prompts.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using testing::PromptFixture;

// Holds the positional arguments constant, so a test names only the optional fields that matter to
// it.
state::RirorerContext context_with(state::RirorerContextOptionalFields fields) {
  return state::RirorerContext(0, "issue", {}, {}, "", {}, std::move(fields));
}

// A request of nullopt stands for an iteration without request text, which differs from an empty
// or blank string. The flag is independent of it, so tests can combine both.
data::Iteration iteration(std::optional<std::string> request, bool update_comments = false) {
  data::Iteration out;
  out.directRequest = std::move(request);
  out.updatePrComments = update_comments;
  return out;
}

// Shared by both templates so that one expected tail serves for both prompts. The order of the
// placeholders here must match the order of the texts in the expected values.
const std::string kFiveValues = "{application_log_path}\n\n{critical_constraints}\n\n{skills_usage_instructions}\n\n"
                                "{read_context_files_instructions}\n\n{review_pr_comments_replies}";

// Both builders must fill the five placeholders identically and differ only in template, prompt
// name and log wording.
TEST(CodeChangePrompts, MainAndDirectRequestFillTheSameValues) {
  PromptFixture fixture;
  fixture.prompt("rirorer_agent_prompt", "MAIN\n\n" + kFiveValues);
  fixture.prompt("direct_request_prompt", "DIRECT\n\n" + kFiveValues);
  const auto context = context_with({.user_input_iteration = iteration("Add a button")});
  // Starts with a blank line because each template puts one between its heading word and the first
  // placeholder.
  const std::string values = "\n\napplication_logs/\n\nCC\n\n" + PromptFixture::general_skills() + "\n\nRC[CG]\n\nRR";

  // Created before either build, so the single capture holds the two lines of the main prompt
  // followed by the two of the direct one.
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  const data::Prompt main = build_rirorer_agent_prompt(context, fixture.templates());
  EXPECT_EQ(main, (data::Prompt{.name = "RIRORER_AGENT_PROMPT", .content = "MAIN" + values, .effort = "high"}));
  const data::Prompt direct = build_rirorer_agent_with_direct_request_prompt(context, fixture.templates());
  EXPECT_EQ(direct, (data::Prompt{.name = "RIRORER_AGENT_DIRECT_REQUEST_PROMPT",
                                  .content = "DIRECT" + values,
                                  .effort = "high"}));
  // size() counts bytes while the log reports characters. The two agree only as long as the filled
  // content is pure ASCII.
  EXPECT_THAT(log.messages(), ElementsAre("Building code generation agent prompt (MD-based)...",
                                          "Code generation agent prompt built (MD-based). Length: " +
                                              std::to_string(main.content.size()) + " chars",
                                          "Building iteration mode rirorer prompt (MD-based)...",
                                          "Iteration mode rirorer prompt built (MD-based). Length: " +
                                              std::to_string(direct.content.size()) + " chars"));
}

// Covers three ways of having no usable request: no current iteration, an empty request, and an
// iteration that only asks for comment updates. Only the main template is registered, since the
// fallback must end up there.
TEST(CodeChangePrompts, DirectRequestFallsBackToTheMainPromptWithItsLogLines) {
  PromptFixture fixture;
  fixture.prompt("rirorer_agent_prompt", "MAIN é {critical_constraints}");
  for (const auto& context : {context_with({}), context_with({.user_input_iteration = iteration("")}),
                              context_with({.user_input_iteration = iteration(std::nullopt, true)})}) {
    // A new capture for each context keeps the four expected lines from piling up across the loop.
    LogCapture log(detail::PROMPT_BUILDER_LOGGER);
    const data::Prompt prompt = build_rirorer_agent_with_direct_request_prompt(context, fixture.templates());
    EXPECT_EQ(prompt.name, "RIRORER_AGENT_PROMPT");
    // The order shows the control flow: the direct builder announces itself, warns, then hands
    // over to the main builder, which logs its own two lines. The length tells characters from
    // bytes: "MAIN é CC" is 9 characters but 10 bytes in UTF-8.
    EXPECT_THAT(log.logged_lines(),
                ElementsAre(LoggedLine{logging::DEBUG_UI, "Building iteration mode rirorer prompt (MD-based)..."},
                            LoggedLine{logging::WARNING, "No direct request found, falling back to regular prompt"},
                            LoggedLine{logging::DEBUG_UI, "Building code generation agent prompt (MD-based)..."},
                            LoggedLine{logging::DEBUG_UI,
                                       "Code generation agent prompt built (MD-based). Length: 9 chars"}));
  }
}

// Spells out the whole prompt, with the count as its only variable part. Any change of wording in
// the builder has to be repeated here, because the tests compare complete strings. The "(s)" is
// fixed text, so counts of 0 and 2 read the same way.
std::string verify_text(int count) {
  return "# VERIFY PRIOR ITERATION WORK\n\n"
         "You are in iteration mode and there are " +
         std::to_string(count) +
         " previous iteration requirement(s).\n\n"
         "Read `.pelverin/iteration_context.md` first. Its section `Previous Iteration Requirements` describes the "
         "behaviour requested in earlier iterations; all of it must remain implemented before the current request is "
         "handled.\n\n"
         "Your task:\n"
         "1. Inspect the current repository state and determine whether each previous iteration requirement is still "
         "implemented.\n"
         "2. If a branch checkout, reset, rebase or a later change removed any previous requirement, restore only the "
         "missing work.\n"
         "3. Do not implement the `Current Iteration Request` in this step unless that is necessary to preserve a "
         "previous requirement.\n"
         "4. Do not commit, amend, or push changes.\n\n"
         "If all previous iteration requirements are already present, make no code changes and state that they are "
         "preserved.\n";
}

// An iteration counts if it has non-blank request text or asks for comment updates, and one with
// both still counts once.
TEST(VerifyPriorIterationWork, CountsIterationsThatAskedForSomething) {
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  // Four iterations give a count of 3: the text request, the comment update without text, and the
  // one with both. The request made of spaces and a newline is left out.
  const auto two = context_with({.user_input_previous_iterations = {iteration("Add a button"),
                                                                    iteration(std::nullopt, true),
                                                                    iteration(" \n "), iteration("Both", true)}});
  EXPECT_EQ(build_verify_prior_iteration_work_prompt(two),
            (data::Prompt{.name = "VERIFY_PRIOR_ITERATION_WORK_PROMPT",
                          .content = verify_text(3),
                          .effort = "high",
                          .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
  // Here the text and the comment update count and the single space does not, giving 2.
  const auto counted_two =
      context_with({.user_input_previous_iterations = {iteration("x"), iteration(std::nullopt, true), iteration(" ")}});
  EXPECT_EQ(build_verify_prior_iteration_work_prompt(counted_two).content, verify_text(2));
  // With no earlier iterations the prompt is still produced, with a count of 0, rather than left
  // empty.
  EXPECT_EQ(build_verify_prior_iteration_work_prompt(context_with({})).content, verify_text(0));
  // Unlike the main and direct builders, this one writes nothing to the shared prompt logger.
  EXPECT_TRUE(log.messages().empty());
}

// The self-closing plan tag in the template names a file relative to the working folder. Building
// replaces it with an open and close pair around that file's text and keeps the source attribute.
TEST(SelfReviewPrompt, InlinesTheArtifactsAsTheyAreAtEachBuild) {
  PromptFixture fixture;
  fixture.prompt("self_review_prompt",
                 "REVIEW\n\n{critical_constraints}\n\n{skills_usage_instructions}\n\n{inlined_artifacts_notice}\n\n"
                 "<artifacts><plan source=\".pelverin/plan.md\"/></artifacts>\n\n{tool_preference}\n\n"
                 "{review_pr_comments_replies}");
  rirorer::testing::TempDir workdir;
  // The braces look like a placeholder on purpose. They must come through unchanged, which shows
  // that artifact text is not itself treated as a template.
  workdir.write(".pelverin/plan.md", "step {1}");
  const data::Prompt first = build_self_review_prompt(workdir.str(), fixture.templates());
  EXPECT_EQ(first, (data::Prompt{.name = "RIRORER_SELF_REVIEW_PROMPT",
                                 .content = "REVIEW\n\nCC\n\n" + PromptFixture::general_skills() +
                                            "\n\nIA\n\n<artifacts><plan source=\".pelverin/plan.md\">step {1}</plan>"
                                            "</artifacts>\n\nTP\n\nRR",
                                 .effort = "medium",
                                 .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
  // Rewriting the file between two builds with the same folder and templates shows that the
  // artifact is read again each time and not kept from the first build.
  workdir.write(".pelverin/plan.md", "step 2");
  EXPECT_NE(build_self_review_prompt(workdir.str(), fixture.templates()).content.find(">step 2</plan>"),
            std::string::npos);
}

}  // namespace
}  // namespace rirorer::workflow::prompts
