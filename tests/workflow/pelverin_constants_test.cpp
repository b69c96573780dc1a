/*
 * Checks the literal values of the work-folder constants and the text form of PelverinInitMode.
 * The path tests join the constants with std::filesystem, which shows how the values combine,
 * while the long list compares each name with its exact text. The mode tests go both ways, from
 * member to text and from text to member, with bad text ending in core::InvalidValueError. The
 * tests share no state, and paths are only joined and split as text, so no folder has to exist.
 */
#include "workflow/context/pelverin_constants.hpp"

#include <filesystem>

#include "support/core/errors.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;

// The evidence constants carry their sub-folder in their own value, so one join gives the nested
// path. A value starting with a slash would count as absolute, and operator/ would then drop the
// work folder.
TEST(PelverinConstants, EvidenceFilesJoinIntoASubFolderOfTheWorkFolder) {
  const fs::path workdir = "/runs/task-1";
  EXPECT_EQ(workdir / PELVERIN_DIR / RELATED_COMMITS_FILE,
            fs::path("/runs/task-1/.pelverin/evidence/related_commits.json"));
  EXPECT_EQ((workdir / PELVERIN_DIR / SCREENSHOTS_FILE).parent_path().filename(), "evidence");
  EXPECT_EQ((workdir / PELVERIN_DIR / CODE_CHANGES_FILE).parent_path().filename(), "evidence");
}

// The two names differ only by the leading dot. Were they equal, both would lead to the same
// folder under one parent.
TEST(PelverinConstants, WorkFolderAndRepositoryFolderAreDifferentNames) {
  EXPECT_EQ(PELVERIN_DIR, ".pelverin");
  EXPECT_EQ(PELVERIN_REPO_FOLDER, "pelverin");
  EXPECT_NE(fs::path("/p") / PELVERIN_DIR, fs::path("/p") / PELVERIN_REPO_FOLDER);
}

TEST(PelverinConstants, FileNames) {
  // ElementsAre compares by position and length, so a name added or moved here needs the same
  // change in the expected list.
  const std::vector<std::string_view> names = {PROGRESS_FILE,
                                               PRE_BUILD_VALIDATION_CONTEXT_FILE_NAME,
                                               HISTORY_DIR,
                                               RELATED_COMMITS_FILE,
                                               USER_CONTEXT_FILE,
                                               JIRA_TICKET_FILE,
                                               REPO_INSTRUCTIONS_FILE,
                                               TEST_CASES_FILE,
                                               ERRORS_FILE,
                                               SCREENSHOTS_FILE,
                                               GIT_ANALYSIS_FILE,
                                               CODE_CHANGES_FILE,
                                               ITERATION_CONTEXT_FILE,
                                               GITHUB_COMMENTS_FILE,
                                               CONFLICT_RESOLUTION_FILE,
                                               CONTEXT_CONFLICT_INPUTS_FINGERPRINT_FILE,
                                               IMPLEMENTATION_PLAN_FILE,
                                               DEBUG_ANALYSIS_FILE};
  EXPECT_THAT(names,
              ::testing::ElementsAre("progress.json", "pre_build_validation_artifacts.xml", "history",
                                     "evidence/related_commits.json", "user_context.md", "jira_ticket.md",
                                     "repo_instructions.md", "test_cases.md", "errors.md", "evidence/screenshots.md",
                                     "git_analysis.md", "evidence/code_changes.md", "iteration_context.md",
                                     "github_comments.md", "conflict_resolution.md", "context_conflict_inputs.sha256",
                                     "implementation_plan.json", "debug_analysis.json"));
}

TEST(PelverinInitModeTest, MembersEqualTheirTexts) {
  EXPECT_TRUE(PelverinInitMode::SKIP_IF_EXISTS == "skip_if_exists");
  EXPECT_TRUE("force_reinitialize" == PelverinInitMode::FORCE_REINITIALIZE);
  EXPECT_FALSE(PelverinInitMode::SKIP_IF_EXISTS == "force_reinitialize");
}

TEST(PelverinInitModeTest, BuiltFromItsValueTextOnly) {
  EXPECT_EQ(pelverin_init_mode_from_text("skip_if_exists"), PelverinInitMode::SKIP_IF_EXISTS);
  EXPECT_EQ(pelverin_init_mode_from_text("force_reinitialize"), PelverinInitMode::FORCE_REINITIALIZE);
  // Wrong case, empty text and a leading space all fail: the text is matched exactly, without
  // trimming or case folding.
  for (std::string_view bad : {"SKIP_IF_EXISTS", "Skip_If_Exists", "", " skip_if_exists"})
    EXPECT_THROW(pelverin_init_mode_from_text(bad), core::InvalidValueError) << bad;
  // The loop above already proves that this input throws, so this block only has to look at the
  // message.
  try {
    pelverin_init_mode_from_text("SKIP_IF_EXISTS");
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "'SKIP_IF_EXISTS' is not a valid PelverinInitMode");
  }
}

}  // namespace
}  // namespace rirorer::workflow::context
