// The pull request's commits listed for the agent, and the commit messages
// read back from the agent's answer.
#include "workflow/prompts/prompt_helpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/hosting/git_api_service.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;
using services::git::PrCommit;
using services::git::PullRequestData;

// Must equal the name of the logger the parser writes to. With another name the capture would stay
// empty, and the checks for expected lines would fail.
constexpr const char* kCommitDescriptionsLogger = "rirorer.workflow.prompts.commit_descriptions";

// Always yields a non-null pointer, even for an empty commit list. The null pointer case is
// written out separately in the map.
data::PullRequestDataPtr pr_with(std::vector<PrCommit> commits) {
  auto data = std::make_shared<PullRequestData>();
  data->commits = std::move(commits);
  return data;
}

// Makes the full hash differ from the short one, for example c3000 against c3, so the expected
// list also proves that the short form is printed.
PrCommit commit(std::string sha, std::string title, std::optional<std::string> timestamp) {
  return PrCommit{.sha = sha + "000", .short_sha = sha, .title = title, .changes = "", .timestamp = timestamp};
}

// Stamps sort from newest to oldest, and "2025" lands below the full dates of that year, as a
// prefix does in text order. A missing stamp and an empty one are treated alike and go last. Ties
// keep their input order, as f6 before g7 and b2 before e5 show.
TEST(PrCommitsList, ListsNewestFirstWithUnstampedLastPerRepositoryInMapOrder) {
  const data::RepoDict<data::PullRequestDataPtr> prs{
      {"web", pr_with({commit("a1", "Earlier", "2025-01-02T10:00:00Z"), commit("b2", "No stamp", std::nullopt),
                       commit("c3", "Later", "2025-03-04T09:00:00Z"), commit("d4", "Short", "2025"),
                       commit("e5", "Also no stamp", "")})},
      {"none", nullptr},
      {"empty", pr_with({})},
      {"api", pr_with({commit("f6", "Same 1", "2025-05-05T00:00:00Z"), commit("g7", "Same 2", "2025-05-05T00:00:00Z")})},
  };
  // The date shown is the first ten characters of the stamp, so "2025-01-02T10:00:00Z" gives
  // 2025-01-02 and the shorter "2025" appears whole. Repositories keep the order of the map, web
  // before api, and those with a null pointer or no commits get no heading.
  EXPECT_EQ(build_pr_commits_list(prs),
            "## 📝 Implemented Changes (PR Commits)\n\nThe following commits contain changes that were already "
            "implemented in this PR:\n\n"
            "### web\n\n"
            "- `c3` - Later (2025-03-04)\n"
            "- `a1` - Earlier (2025-01-02)\n"
            "- `d4` - Short (2025)\n"
            "- `b2` - No stamp\n"
            "- `e5` - Also no stamp\n\n"
            "### api\n\n"
            "- `f6` - Same 1 (2025-05-05)\n"
            "- `g7` - Same 2 (2025-05-05)\n");
  EXPECT_EQ(build_pr_commits_list(std::nullopt), "");
  // When no repository has commits, the introduction is dropped too and the result is an empty
  // string.
  EXPECT_EQ(build_pr_commits_list(data::RepoDict<data::PullRequestDataPtr>{{"x", pr_with({})}}), "");
}

using Parsed = std::optional<data::RepoDict<data::CommitDescriptionInfo>>;

// The warnings are compared in full and in order, so an empty list asserts that parsing raised
// none.
struct ParseCase {
  const char* name;
  std::string answer;
  Parsed expected;
  std::vector<std::string> warnings;
};

class CommitDescriptionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommitDescriptionParse, ReadsTheFirstBlock) {
  LogCapture log(kCommitDescriptionsLogger);
  EXPECT_EQ(parse_commit_description_info(GetParam().answer), GetParam().expected);
  // Filtered by level because parsing also logs debug lines, which the cases do not list.
  EXPECT_EQ(log.messages(logging::WARNING), GetParam().warnings);
}

// Packs several rules into one answer: text around the block is skipped, outer whitespace is
// trimmed while inner blank lines and indentation stay, &amp; is decoded, the fields may come in
// either order, and a second block is ignored.
const std::string kTwoRepos =
    "Here you go:\n<repos>\n<repo>\n  <repo_name> api </repo_name>\n  <commit_message>Fix &amp; test\n"
    "</commit_message>\n  <description>\n  Line one\n\n    indented\n  </description>\n</repo>\n"
    "<repo><description>D</description><repo_name>web</repo_name><commit_message></commit_message></repo>\n"
    "</repos>\n<repos><repo><repo_name>ignored</repo_name></repo></repos>";

// Tag names are case-sensitive, and a block without repositories gives no result rather than an
// empty map. An absent field warns, but the empty commit message of web above does not. An element
// without a name is dropped with that one warning, even though its description is missing too. In
// the unclosed case the first element stretches to the only closing tag, so it holds both sets of
// fields; the first of each wins and b is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitDescriptionParse,
    ::testing::Values(
        ParseCase{"two_repositories_trimmed_and_decoded",
                  kTwoRepos,
                  data::RepoDict<data::CommitDescriptionInfo>{{"api", {"Fix & test", "Line one\n\n    indented"}},
                                                              {"web", {"", "D"}}},
                  {}},
        ParseCase{"no_block", "<REPOS></REPOS>", std::nullopt, {}},
        ParseCase{"empty_block", "<repos>\n</repos>", std::nullopt, {}},
        ParseCase{"later_element_of_the_same_name_wins",
                  "<repos><repo><repo_name>a</repo_name><commit_message>1</commit_message><description>x"
                  "</description></repo><repo><repo_name>a</repo_name><commit_message>2</commit_message>"
                  "<description>y</description></repo></repos>",
                  data::RepoDict<data::CommitDescriptionInfo>{{"a", {"2", "y"}}},
                  {}},
        ParseCase{"missing_fields_warn_and_read_empty",
                  "<repos><repo><repo_name>a</repo_name></repo><repo><commit_message>m</commit_message></repo>"
                  "</repos>",
                  data::RepoDict<data::CommitDescriptionInfo>{{"a", {"", ""}}},
                  {"Found repo 'a' without valid commit_message", "Found repo 'a' without valid description",
                   "Found repo element without valid repo_name"}},
        ParseCase{"unclosed_element_runs_to_the_next_closing_tag",
                  "<repos><repo><repo_name>a</repo_name><commit_message>1</commit_message><description>x"
                  "</description><repo><repo_name>b</repo_name><commit_message>2</commit_message>"
                  "<description>y</description></repo></repos>",
                  data::RepoDict<data::CommitDescriptionInfo>{{"a", {"1", "x"}}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Absent and empty answers return before anything is logged, at any level. The emptiness check has
// to come before the last parse because the capture keeps accumulating. That parse has text but no
// block, so it logs the answer and then the missing tags, both at debug level.
TEST(CommitDescriptionParseEmpty, LogsNothing) {
  LogCapture log(kCommitDescriptionsLogger);
  EXPECT_EQ(parse_commit_description_info(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_commit_description_info(""), std::nullopt);
  EXPECT_THAT(log.messages(), IsEmpty());
  EXPECT_EQ(parse_commit_description_info("no tags"), std::nullopt);
  EXPECT_THAT(log.messages(logging::DEBUG),
              ElementsAre("Parsing AI response for commit messages: no tags", "No <repos> tags found in AI response"));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
