/*
 * Checks how a RirorerContext, built from required arguments and a set of optional fields, answers
 * its has_ questions, words its one-line summary and renders a short dictionary. A text counts as
 * present when it holds something other than white space, the screenshots when their path list is
 * not empty, and the comment tree when its count is above zero. The summary joins labels in a
 * fixed order, and the dictionary reduces lists to counts and several texts to flags. A project
 * path shows in neither.
 */
#include "workflow/state/rirorer_context.hpp"

#include "services/git/helper/github_comments_api_handler.hpp"

namespace rirorer::workflow::state {
namespace {

using services::git::helper::CommentTree;

// Fills in the required arguments so that a test can name just the optional fields it is about.
// Called without an argument, it sets none of them.
RirorerContext minimal(RirorerContextOptionalFields optional = {}) {
  return RirorerContext(0, "Fix the login", {}, {}, "", {}, std::move(optional));
}

// The first member is left empty whatever the count, so a tree with a count of 2 shows that the
// count decides, not the stored content.
CommentTreePtr tree_with(std::int64_t count) { return std::make_shared<const CommentTree>(CommentTree{{}, count}); }

TEST(RirorerContextTest, RequiredFieldsAloneGiveTheMinimalRecord) {
  RirorerContext ctx = minimal();
  EXPECT_FALSE(ctx.has_project_path());
  EXPECT_FALSE(ctx.has_test_cases_run_errors());
  EXPECT_FALSE(ctx.has_screenshots());
  EXPECT_FALSE(ctx.has_related_commits());
  EXPECT_FALSE(ctx.has_github_comment_tree());
  EXPECT_FALSE(ctx.has_application_log_path());
  EXPECT_FALSE(ctx.has_first_bad_commit());
  EXPECT_EQ(ctx.get_context_summary(), "FixContext[minimal]");
  // Comparing the dumped text fixes the order of the keys as well as their values. A missing log
  // path is rendered as null and is not left out.
  EXPECT_EQ(ctx.to_dict().dump(),
            R"({"issue_description":"Fix the login","main_test_cases_count":0,"test_errors_count":0,)"
            R"("application_log_path":null,"screenshots_count":0,"has_related_commits":false,)"
            R"("has_github_comment_tree":false,"has_first_bad_commit":false})");
  EXPECT_TRUE(ctx.user_input_previous_iterations.empty());
  EXPECT_TRUE(ctx.screenshots_path.empty());
  EXPECT_TRUE(ctx.screenshot_details.empty());

  // Each record has lists of its own.
  RirorerContext other = minimal();
  other.screenshots_path.emplace_back("/tmp/shot.png");
  EXPECT_TRUE(ctx.screenshots_path.empty());
}

TEST(RirorerContextTest, RequiredFieldsAreKeptAsGiven) {
  const data::Error error{.error = "boom"};
  const data::AffectedTestCase test_case{.name = "login"};
  // The same test case is passed twice and has to be counted twice: the count is the length of the
  // list, without removal of duplicates.
  RirorerContext ctx(3, "desc", {test_case, test_case}, {error}, "all repos", {{"org/app", "use pnpm"}});
  EXPECT_EQ(ctx.iterations, 3);
  EXPECT_EQ(ctx.repo_instructions_by_repo.at("org/app"), "use pnpm");
  EXPECT_TRUE(ctx.has_test_cases_run_errors());
  EXPECT_EQ(ctx.to_dict()["main_test_cases_count"], 2);
  EXPECT_EQ(ctx.to_dict()["test_errors_count"], 1);
  // Test-run errors never show in the summary.
  EXPECT_EQ(ctx.get_context_summary(), "FixContext[minimal]");
}

struct BlankCase {
  std::string name;
  std::optional<std::string> text;
  bool expected;
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlankTextProperties : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankTextProperties, PresentAndNotBlank) {
  const BlankCase& c = GetParam();
  // One text goes through four fields in turn, so they must share a single notion of blank. An
  // absent text and a blank one give the same answer.
  EXPECT_EQ(minimal({.project_path = c.text}).has_project_path(), c.expected);
  EXPECT_EQ(minimal({.related_commits = c.text}).has_related_commits(), c.expected);
  EXPECT_EQ(minimal({.application_log_path = c.text}).has_application_log_path(), c.expected);
  EXPECT_EQ(minimal({.first_bad_commit = c.text}).has_first_bad_commit(), c.expected);
}

// Blank includes Unicode white space: the no-break space, the ideographic space and the line
// separator take several bytes each in UTF-8, so a byte-wise ASCII test would take them for
// content. Blanks around a word do not matter.
INSTANTIATE_TEST_SUITE_P(
    Texts, BlankTextProperties,
    ::testing::Values(BlankCase{"absent", std::nullopt, false}, BlankCase{"empty", "", false},
                      BlankCase{"three_blanks", "   ", false}, BlankCase{"tabs_and_newlines", "\t\n\r", false},
                      BlankCase{"no_break_and_ideographic_spaces", "\u00a0\u3000\u2028", false},
                      BlankCase{"word_with_blanks", "  abc  ", true}, BlankCase{"word", "abc", true}),
    [](const auto& info) { return info.param.name; });

TEST(RirorerContextTest, BlankTextsGiveNoLabels) {
  // The summary has to apply the same blank test as the has_ methods. A check for mere presence
  // would list three labels here.
  RirorerContext ctx = minimal({.application_log_path = " ", .related_commits = "", .first_bad_commit = "\t"});
  EXPECT_EQ(ctx.get_context_summary(), "FixContext[minimal]");
}

TEST(RirorerContextTest, CommentTreeCountsOnlyWithComments) {
  EXPECT_FALSE(minimal({.github_comment_tree = tree_with(0)}).has_github_comment_tree());
  EXPECT_TRUE(minimal({.github_comment_tree = tree_with(2)}).has_github_comment_tree());
  // A null tree is a valid input, so the pointer has to be tested before its count is read.
  EXPECT_FALSE(minimal({.github_comment_tree = nullptr}).has_github_comment_tree());
}

TEST(RirorerContextTest, ScreenshotDetailsAloneAreNoScreenshots) {
  // Details add nothing to the screenshots, even when one of them has a path such as "/a.png". The
  // answer, the label and the count all depend on screenshots_path.
  RirorerContext ctx = minimal({.screenshot_details = {data::ScreenshotDetail{"tc", "step", "/a.png", std::nullopt},
                                                       data::ScreenshotDetail{"tc", "step 2", std::nullopt, "/src"}}});
  EXPECT_FALSE(ctx.has_screenshots());
  EXPECT_EQ(ctx.get_context_summary(), "FixContext[minimal]");
  EXPECT_EQ(ctx.to_dict()["screenshots_count"], 0);
}

TEST(RirorerContextTest, SummaryListsLabelsInFixedOrder) {
  // Designated initializers must follow the declaration order of the optional fields, so
  // reordering those fields breaks calls like this one. The label order in the summary is checked
  // separately, and the number in screenshots(1) is the length of the path list.
  RirorerContext all = minimal({.application_log_path = "/run/app.log",
                                .screenshots_path = {"/run/shot.png"},
                                .related_commits = "abc123 fix",
                                .github_comment_tree = tree_with(1),
                                .first_bad_commit = "deadbeef"});
  EXPECT_EQ(all.get_context_summary(),
            "FixContext[app_log_path, screenshots(1), git_commits, github_comment_tree, first_bad_commit]");
  EXPECT_EQ(all.to_dict().dump(),
            R"({"issue_description":"Fix the login","main_test_cases_count":0,"test_errors_count":0,)"
            R"("application_log_path":"/run/app.log","screenshots_count":1,"has_related_commits":true,)"
            R"("has_github_comment_tree":true,"has_first_bad_commit":true})");

  // Labels that are missing from the middle leave no empty slot or stray comma. The project path
  // is set here and still gets no label.
  RirorerContext some = minimal({.application_log_path = "/run/app.log",
                                 .screenshots_path = {"/a.png", "/b.png"},
                                 .first_bad_commit = "deadbeef",
                                 .project_path = "/repo"});
  EXPECT_EQ(some.get_context_summary(), "FixContext[app_log_path, screenshots(2), first_bad_commit]");
}

}  // namespace
}  // namespace rirorer::workflow::state
