// The related-commit search prompt and the context-conflict prompt.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/search_and_conflict_prompts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using testing::PromptFixture;
using Dirs = std::map<std::string, std::string>;

// An absent branches value means that no base branch is known for any repository, while a map may
// cover just some of them. The repositories text is the expected list alone, without the rest of
// the prompt.
struct SearchCase {
  const char* name;
  Dirs local_dirs;
  std::optional<Dirs> branches;
  std::string repositories;
};

class SearchCommitsPrompt : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchCommitsPrompt, ListsRepositoriesWithTheirBaseBranches) {
  PromptFixture fixture;
  // The small template has the parts that matter here: a placeholder for the list, an artifacts
  // block that names a file of the work folder, and a placeholder for a shared fragment.
  fixture.prompt("search_commits_prompt",
                 "{repositories}\n\n<artifacts><e source=\"errors.md\"/></artifacts>\n\n{tool_preference}");
  rirorer::testing::TempDir workdir;
  // The braces in the file must reach the prompt as they are. Inlined text is therefore not
  // treated as template text, where {x} would read as a placeholder.
  workdir.write("errors.md", "E {x}");
  const data::Prompt prompt =
      build_search_commits_prompt(GetParam().local_dirs, workdir.path(), GetParam().branches, fixture.templates());
  // The whole record is compared, so a changed name, effort or category fails here too. The
  // self-closing element is expected to become an open and close pair around the file's text, and
  // "TP" is the fixture's tool preference.
  EXPECT_EQ(prompt, (data::Prompt{.name = "SEARCH_COMMITS_PROMPT",
                                  .content = GetParam().repositories +
                                             "\n\n<artifacts><e source=\"errors.md\">E {x}</e></artifacts>\n\nTP",
                                  .effort = "medium",
                                  .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
}

// The directories sit in an ordered map, so api is listed before web. The branch is looked up per
// repository: with only api mapped to develop, api gets origin/develop and web still falls back to
// origin/master. The lines are joined by line feeds, with none after the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchCommitsPrompt,
    ::testing::Values(SearchCase{"none", {}, std::nullopt, "No repositories specified"},
                      SearchCase{"no_branches_means_origin_master",
                                 {{"api", "/w/api"}, {"web", "/w/web"}},
                                 std::nullopt,
                                 "- **api**: `/w/api` (base branch: `origin/master`)\n"
                                 "- **web**: `/w/web` (base branch: `origin/master`)"},
                      SearchCase{"branch_for_the_first_only",
                                 {{"api", "/w/api"}, {"web", "/w/web"}},
                                 Dirs{{"api", "develop"}},
                                 "- **api**: `/w/api` (base branch: `origin/develop`)\n"
                                 "- **web**: `/w/web` (base branch: `origin/master`)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContextConflictDetectionPrompt, CarriesTheSevenLineRuleTable) {
  // The seven lines are the header, the separator and five sources. The last row has no line feed,
  // so the template decides what follows the table.
  const std::string table =
      "| Source | In case of conflict, yields to | If conflicting |\n"
      "|--------|-------------------------------|----------------|\n"
      "| `test_cases.md` | Implement regardless | Note only |\n"
      "| `jira_ticket.md` | Implement regardless | Note only |\n"
      "| `iteration_context.md` | Implement regardless | Note only |\n"
      "| `user_context.md` | Implement regardless | Note only |\n"
      "| `github_comments.md` | All above | Flag as blocker |";
  EXPECT_EQ(detail::_build_conflict_reporting_table(), table);
  PromptFixture fixture;
  // The doubled braces are an escape and come out as "{T}", while the single ones are replaced by
  // the table. The template's final line feed must survive.
  fixture.prompt("context_conflict_detection_prompt", "{{T}}\n\n{conflict_reporting_table}\n");
  EXPECT_EQ(build_context_conflict_detection_prompt(fixture.templates()),
            (data::Prompt{.name = "CONTEXT_CONFLICT_DETECTION_PROMPT",
                          .content = "{T}\n\n" + table + "\n",
                          .effort = "medium",
                          .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
