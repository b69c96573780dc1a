// The customer's repository instructions as one section for the agent.
#include "workflow/prompts/prompt_helpers.hpp"

#include <gtest/gtest.h>

#include "data/rirorer_task.hpp"
#include "workflow/prompts/repo_instructions_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using detail::EMPTY_REPO_INSTRUCTIONS_PLACEHOLDER;
using detail::COMPLIANCE_NOTE;

// Checks two ways of turning repository instructions into prompt text. The section builder trims
// the texts, adds headings and closes repository-specific parts with a compliance note; its table
// compares complete sections. The function that starts from a task only joins the texts under
// short headings, so its test looks for untouched spacing and skipped repositories.
struct SectionCase {
  const char* name;
  std::string general;
  data::RepoDict<std::string> by_repo;
  std::string expected;
};

class RepoInstructionsSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(RepoInstructionsSection, Renders) {
  EXPECT_EQ(build_repo_instructions_section(GetParam().general, GetParam().by_repo), GetParam().expected);
}

// Text of only whitespace counts as none. The compliance note follows repository sections but not
// general text alone. "web-app" stays ahead of "api", which sorting would reverse, and a
// repository with empty text keeps its heading above a placeholder.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepoInstructionsSection,
    ::testing::Values(
        SectionCase{"nothing_gives_the_fallback", " \n ", {}, std::string(NO_REPO_INSTRUCTIONS_FALLBACK)},
        SectionCase{"general_only", "  Use tabs.\n", {}, "### General Repository Instructions\n\nUse tabs.\n"},
        SectionCase{"repositories_only_in_insertion_order",
                    "",
                    {{"web-app", " Run lint. "}, {"api", ""}},
                    "### WEB-APP Repository Specific Instructions\n\nRun lint.\n\n"
                    "### API Repository Specific Instructions\n\n" +
                        std::string(EMPTY_REPO_INSTRUCTIONS_PLACEHOLDER) + "\n\n" + std::string(COMPLIANCE_NOTE)},
        SectionCase{"both_with_separator",
                    "General.",
                    {{"b", "B text"}},
                    "### General Repository Instructions\n\nGeneral.\n\n\n---\n\n"
                    "### B Repository Specific Instructions\n\nB text\n\n" + std::string(COMPLIANCE_NOTE)}),
    [](const auto& info) { return std::string(info.param.name); });

// The table builds its expectations from the same constant, so a change to the note's wording
// would pass there; this test pins parts of the text itself.
TEST(RepoInstructionsSection, ComplianceNoteEndsTheSectionWithItsNineLines) {
  const std::string note(COMPLIANCE_NOTE);
  EXPECT_TRUE(note.starts_with("\n---\n\n**⚠️ CRITICAL COMPLIANCE NOTE:**\n\n"));
  EXPECT_TRUE(note.ends_with("- Ignoring these requirements will result in incorrect implementations and failed "
                             "tests\n"));
  EXPECT_NE(note.find("says \"search documentation\", you MUST"), std::string::npos);
}

// A null task and a task without settings both give an empty string. "team/api" has no
// instructions and adds not even a heading, and "team/web-app" is headed by the part after the
// slash. The two line breaks before a heading are there even when no general text precedes it.
TEST(RepoInstructionsFromTask, ConcatenatesTheTextsAsTheyAre) {
  data::RirorerTask task;
  EXPECT_EQ(get_repo_instructions_from_task(nullptr), "");
  EXPECT_EQ(get_repo_instructions_from_task(&task), "");
  data::Settings settings;
  data::RepositoryIntegration with, without;
  with.repo_name = "team/web-app";
  with.repo_instructions = "  Use yarn.";
  without.repo_name = "team/api";
  settings.repositories = {without, with};
  task.settings = settings;
  EXPECT_EQ(get_repo_instructions_from_task(&task), "\n\n### web-app\n  Use yarn.");
  task.settings->allRepoInstructions = " All ";
  EXPECT_EQ(get_repo_instructions_from_task(&task), " All \n\n### web-app\n  Use yarn.");
}

}  // namespace
}  // namespace rirorer::workflow::prompts
