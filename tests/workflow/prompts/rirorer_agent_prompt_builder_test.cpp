// The shared fragments of the agent's prompts, the log folder they name, and
// the table-cell escaping of the builders.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gtest/gtest.h>

#include "data/prompt.hpp"
#include "support/core/errors.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using testing::PromptFixture;

// Neither field is named in the initializer, so the values come from the member defaults of the
// record. A builder that forgets to set them would hand out exactly this pair.
TEST(PromptRecord, DefaultsToNoEffortAndTheGenerateCategory) {
  const data::Prompt prompt{.name = "X", .content = "c"};
  EXPECT_EQ(prompt.effort, std::nullopt);
  EXPECT_EQ(prompt.category, data::PromptCategory::PELVERIN_GENERATE_CHANGES);
}

TEST(ApplicationLogPath, FallsBackOnlyWithoutAPath) {
  // An absent path and an empty one both give the default folder. The last case shows that the
  // value is not trimmed first: a single space counts as a path and comes back unchanged.
  EXPECT_EQ(resolve_application_path_log(std::nullopt), "application_logs/");
  EXPECT_EQ(resolve_application_path_log(""), "application_logs/");
  EXPECT_EQ(resolve_application_path_log("logs/app"), "logs/app");
  EXPECT_EQ(resolve_application_path_log(" "), " ");
}

// The name becomes the suffix of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct CellCase {
  const char* name;
  std::string value;
  std::string expected;
};

class MarkdownTableCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(MarkdownTableCell, Escapes) {
  EXPECT_EQ(detail::_escape_markdown_table_cell(GetParam().value), GetParam().expected);
}

// Each line feed turns into one space and each bar gets a backslash, so a value can neither end
// its table row nor open a new cell. A carriage return is left alone: "a\r\nb" becomes "a\r b".
INSTANTIATE_TEST_SUITE_P(Cases, MarkdownTableCell,
                         ::testing::Values(CellCase{"empty", "", ""}, CellCase{"line_feed", "a\nb", "a b"},
                                           CellCase{"bars", "a|b||", "a\\|b\\|\\|"},
                                           CellCase{"bar_after_break", "x\n|y", "x \\|y"},
                                           CellCase{"carriage_return_stays", "a\r\nb", "a\r b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FragmentGetters, ReadTheirFragmentsOnEveryCall) {
  PromptFixture fixture;
  const PromptTemplates& templates = fixture.templates();
  EXPECT_EQ(get_critical_constraints(templates), "CC");
  EXPECT_EQ(get_inlined_artifacts_notice(templates), "IA");
  EXPECT_EQ(get_tool_preference_notice(templates), "TP");
  EXPECT_EQ(get_review_pr_comments_replies(templates), "RR");
  // This getter joins two fragments: the coding guidance "CG" is filled into the text that reads
  // "RC[...]".
  EXPECT_EQ(get_read_context_files_instructions(templates), "RC[CG]");
  EXPECT_EQ(get_skills_usage_instructions(GENERAL_SKILLS, templates), PromptFixture::general_skills());
  // No list and an empty list both fill the placeholder with nothing, which leaves "SK[]".
  EXPECT_EQ(get_skills_usage_instructions(std::nullopt, templates), "SK[]");
  EXPECT_EQ(get_skills_usage_instructions(std::vector<std::string>{}, templates), "SK[]");
  // The same templates object is used before and after the rewrite, so a getter that kept the
  // first text it read would fail the checks that follow.
  fixture.fragment("critical_constraints", "CC2");
  fixture.fragment("context_coding_guidance", "CG2");
  EXPECT_EQ(get_critical_constraints(templates), "CC2");
  EXPECT_EQ(get_read_context_files_instructions(templates), "RC[CG2]");
}

TEST(FragmentGetters, FailWithTheLoadersError) {
  // With no fragments at all, the error names read_context_files.md and not the coding guidance
  // that the getter needs as well.
  rirorer::testing::TempDir empty;
  const PromptTemplates templates(empty.path());
  try {
    get_read_context_files_instructions(templates);
    // Without this line the test would pass when nothing is thrown, as the message is compared
    // only inside the handler.
    ADD_FAILURE() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Could not load read_context_files.md fragment");
  }
}

}  // namespace
}  // namespace rirorer::workflow::prompts
