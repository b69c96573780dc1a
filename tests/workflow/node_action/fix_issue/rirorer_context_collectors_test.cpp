// The context collectors other than the screenshots: the small ones on
// their own state, the review comments of two repositories through the
// recording hosting backend with the replies skeleton in a real work
// folder, and the diffs of real repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors_detail.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using services::git::helper::CommentTree;
using services::git::helper::PRComment;
using testing::RealProjects;

// Captures attach to this logger name, and the tests here compare the captured messages as whole
// lists. An extra, missing or reworded log line in the collectors therefore fails a test, even
// when the returned patch is right.
constexpr const char* kRirorerContextCollectorsLogger = "rirorer.workflow.node_action.fix_issue.rirorer_context_collectors";

// ---- the small collectors ----

TEST(ContextCollectors, ApplicationLogPathIsTheRunsLogFolderWhateverTheState) {
  rirorer::testing::TempDir dir;
  auto paths = std::make_shared<PathManager>(dir.str() + "/work", dir.str() + "/run.log");
  ApplicationLogPathCollector collector(paths);
  state::FixIssueGraphState state;
  // The description is set only so that the two inputs differ. The loop expects the same patch for
  // an empty state and a filled one, which shows the path comes from the PathManager alone.
  state.issue_description = "anything";
  rirorer::testing::LogCapture log(kRirorerContextCollectorsLogger);
  for (const auto& input : {state::FixIssueGraphState(), state}) {
    const RirorerContextPatch patch = collector.collect(input);
    EXPECT_EQ(patch.application_log_path, std::optional<std::string>(dir.str() + "/work/application_logs"));
    EXPECT_FALSE(patch.screenshots_path);
  }
  // Two equal lines, because the collector logs once per collect call and the loop calls it twice.
  EXPECT_THAT(log.messages(), ElementsAre("Application logs available at: " + dir.str() + "/work/application_logs",
                                          "Application logs available at: " + dir.str() + "/work/application_logs"));
}

TEST(ContextCollectors, GitBisectHandsOnTheFirstBadCommitOrNone) {
  GitBisectCollector collector;
  state::FixIssueGraphState state;
  // The field is a nested optional. The outer level says whether the collector set the field, the
  // inner one holds the commit or none. std::in_place builds an engaged outer level around an
  // empty inner one; std::nullopt would mean "not set" and would not match.
  EXPECT_EQ(collector.collect(state).first_bad_commit, std::optional<std::optional<std::string>>(std::in_place));
  state.first_bad_commit = "abc123 broke it";
  EXPECT_EQ(collector.collect(state).first_bad_commit, std::optional<std::optional<std::string>>("abc123 broke it"));
}

// One row of the ticket table. The last two tickets differ in purpose: jira_ticket is what the
// context gets, while normalised_ticket is present only when collecting had to change the ticket,
// so a row with nothing to fill in expects none there.
struct TicketCase {
  const char* name;
  std::optional<data::TicketInput> ticket;
  std::optional<data::TicketInput> jira_ticket;        // returned
  std::optional<data::TicketInput> normalised_ticket;  // handed back for the state
  std::vector<std::string> log;
};

class JiraTicket : public ::testing::TestWithParam<TicketCase> {};

TEST_P(JiraTicket, ReturnsATicketWithTextFilledInOrNone) {
  const TicketCase& c = GetParam();
  state::FixIssueGraphState state;
  // Without a ticket in the row, the state keeps its default, so the first case tests an untouched
  // state.
  if (c.ticket) state.ticket = c.ticket;
  rirorer::testing::LogCapture log(kRirorerContextCollectorsLogger);
  const RirorerContextPatch patch = JiraTicketCollector().collect(state);
  // The outer level must be set even in the rows without a usable ticket, since "no ticket" is a
  // result too. The assertion also guards the dereference below it.
  ASSERT_TRUE(patch.jira_ticket);
  EXPECT_EQ(*patch.jira_ticket, c.jira_ticket);
  EXPECT_EQ(patch.normalised_ticket, c.normalised_ticket);
  EXPECT_EQ(log.messages(), c.log);
}

// Id and url stay fixed because the expected log lines spell them out. The rows vary only in title
// and description, where a missing value and an empty string are different inputs.
data::TicketInput ticket(std::optional<std::string> title, std::optional<std::string> description) {
  return {.id = "T-1", .title = std::move(title), .description = std::move(description), .url = "https://t/T-1"};
}

// A missing description becomes an empty string in both returned tickets, yet the log line still
// reads description=None, so the message must show the ticket as it was before filling in. When
// title and description are each missing or empty, the ticket counts as none and nothing is
// logged.
INSTANTIATE_TEST_SUITE_P(
    Tickets, JiraTicket,
    ::testing::Values(
        TicketCase{"no_ticket", std::nullopt, std::nullopt, std::nullopt, {}},
        TicketCase{"title_without_description", ticket("Fix login", std::nullopt), ticket("Fix login", ""),
                   ticket("Fix login", ""),
                   {"Found Jira ticket: TicketInput(id='T-1', title='Fix login', description=None, "
                    "url='https://t/T-1')"}},
        TicketCase{"both_set_nothing_to_fill", ticket("A", "B"), ticket("A", "B"), std::nullopt,
                   {"Found Jira ticket: TicketInput(id='T-1', title='A', description='B', url='https://t/T-1')"}},
        TicketCase{"empty_title_none_description", ticket("", std::nullopt), std::nullopt, std::nullopt, {}},
        TicketCase{"none_title_empty_description", ticket(std::nullopt, ""), std::nullopt, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An unset retry count and 0 both mean the first iteration; the change comes at 1.
TEST(ContextCollectors, FirstIterationIsNoRetryYet) {
  state::FixIssueGraphState state;
  EXPECT_TRUE(is_first_iteration(state));
  state.ai_iteration_retry_count = 0;
  EXPECT_TRUE(is_first_iteration(state));
  state.ai_iteration_retry_count = 1;
  EXPECT_FALSE(is_first_iteration(state));
}

// Applying a patch copies the fields whose outer optional is set and leaves the others alone. The
// second patch sets the commit to none, which must clear "abc", but doesn't mention the
// description, so the first patch's text survives.
TEST(ContextCollectors, PatchesReplaceOnlyTheirFieldsAndALaterOneWins) {
  state::RirorerContext context(0, "from state", {}, {}, "", {});
  RirorerContextPatch first;
  first.first_bad_commit = std::optional<std::string>("abc");
  first.issue_description = "from a collector";
  RirorerContextPatch second;
  // Assigning an empty optional string engages the outer level with an empty inner one. Assigning
  // std::nullopt instead would leave the field unset, and "abc" would remain after the second
  // apply.
  second.first_bad_commit = std::optional<std::string>();
  first.apply_to(context);
  EXPECT_EQ(context.first_bad_commit, "abc");
  second.apply_to(context);
  EXPECT_EQ(context.first_bad_commit, std::nullopt);
  EXPECT_EQ(context.issue_description, "from a collector");
}

// ---- related commits ----

struct RelatedCase {
  const char* name;
  std::vector<core::Json> records;
  std::string text;
  std::string log;
};

class RelatedCommits : public ::testing::TestWithParam<RelatedCase> {};

// The text and the log are checked from the same call, so the capture has to exist before
// related_commits_text runs.
TEST_P(RelatedCommits, WritesEachRecordAndLogsTheStart) {
  const RelatedCase& c = GetParam();
  rirorer::testing::LogCapture log(kRirorerContextCollectorsLogger);
  EXPECT_EQ(detail::related_commits_text(c.records), c.text);
  EXPECT_THAT(log.messages(), ElementsAre(c.log));
}

// Long enough to pass the 1000-character cut of the log line, while the returned text must still
// carry the message whole.
const std::string kLongMessage(5000, 'm');

// Without pull request keys, a record gives just its commit line and its diff is left out. With
// them, description and diff follow, each ending in "..." even when nothing was cut. The log line
// works the same way: it takes the first 1000 characters and then adds "...". In the last row
// "Commit: s - " uses 12 of them, so 988 letters of the message remain.
INSTANTIATE_TEST_SUITE_P(
    Records, RelatedCommits,
    ::testing::Values(
        RelatedCase{"none", {}, "", "No related commits found"},
        RelatedCase{"without_pull_request",
                    {core::Json{{"short_sha", "abc1234"}, {"message", "Fix cart"}, {"diff", "d"}}},
                    "Commit: abc1234 - Fix cart\n",
                    "Related commits: Commit: abc1234 - Fix cart\n..."},
        RelatedCase{"with_pull_request",
                    {core::Json{{"short_sha", "abc1234"},
                                {"message", "Fix cart"},
                                {"diff", "+a"},
                                {"pr_title", "Cart"},
                                {"pr_number", 42},
                                {"pr_description", "0123456789"}}},
                    "Commit: abc1234 - Fix cart\n  From PR #42: Cart\n  PR Description: 0123456789...\n"
                    "  Commit Diff:\n+a...\n",
                    "Related commits: Commit: abc1234 - Fix cart\n  From PR #42: Cart\n  PR Description: "
                    "0123456789...\n  Commit Diff:\n+a...\n..."},
        RelatedCase{"long_text_logged_cut",
                    {core::Json{{"short_sha", "s"}, {"message", kLongMessage}, {"diff", ""}}},
                    "Commit: s - " + kLongMessage + "\n",
                    "Related commits: " + ("Commit: s - " + kLongMessage).substr(0, 1000) + "..."}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts characters, not bytes. "é" takes two bytes in UTF-8 but counts as one, so the
// diff keeps it plus 299 of the 400 letters, whereas the plain description keeps 300. Null title
// and number still produce the pull request lines, printed as None.
TEST(ContextCollectors, RelatedCommitsCutDescriptionsAndDiffsAt300Characters) {
  const std::string long_text(400, 'x');
  const std::string text = detail::related_commits_text({core::Json{{"short_sha", "s"},
                                                                    {"message", "m"},
                                                                    {"diff", "é" + long_text},
                                                                    {"pr_title", nullptr},
                                                                    {"pr_number", nullptr},
                                                                    {"pr_description", long_text}}});
  EXPECT_EQ(text, "Commit: s - m\n  From PR #None: None\n  PR Description: " + long_text.substr(0, 300) +
                      "...\n  Commit Diff:\né" + long_text.substr(0, 299) + "...\n");
  // A record with a pr_title must also carry the other values the pull request lines use. This one
  // lacks pr_number, pr_description and diff, and the result is a KeyError, not a partial text.
  EXPECT_THROW(detail::related_commits_text({core::Json{{"short_sha", "s"}, {"message", "m"}, {"pr_title", "t"}}}),
               core::KeyError);
}

// ---- review comments ----

PRComment comment(std::int64_t id, const std::string& repo, const std::string& time, const std::string& body) {
  PRComment c;
  c.id = id;
  c.repo_name = repo;
  c.type = "review_comment";
  c.author_login = "alice";
  c.body = body;
  c.created_at = time;
  c.path = "src/app.ts";
  return c;
}

// Two projects share one recording backend, which holds a comment tree per repository name and
// notes the calls made to it. The state lists three repositories, and the replies file lives in
// the work folder that the PathManager is given.
class GithubComments : public ::testing::Test {
 protected:
  GithubComments() {
    api->comment_trees["team/api"] = tree_of(api_thread());
    api->comment_trees["team/web"] = tree_of(comment(301, "team/web", "2024-02-01T00:00:00Z", "Rename it"));
    projects.add("team/api", false, api);
    projects.add("team/web", false, api);
    paths = std::make_shared<PathManager>(projects.git.dir().str() + "/work", "");
    state.repos_pull_request = state::RepoPullRequestDict();
    state.repos_pull_request->set("team/api", data::RepoPullRequestState({.pr_number = 7}));
    // This repository has a branch but no pull request number, and no project is registered for
    // it. The collector has to pass over it before looking up a project, because a numbered
    // repository without a project makes it throw.
    state.repos_pull_request->set("team/docs", data::RepoPullRequestState({.branch_name = "b"}));
    state.repos_pull_request->set("team/web", data::RepoPullRequestState({.pr_number = 9}));
  }

  // A thread whose newest comment is a reply: its id goes into the skeleton.
  static PRComment api_thread() {
    // The quotes, the line break and the "ü" are there for the skeleton file: each must be escaped
    // in the JSON, or the thread would spread over two lines or leave the ASCII range.
    PRComment root = comment(101, "team/api", "2024-01-01T00:00:00Z", "Why \"this\"?\nIt breaks ü");
    root.replies.push_back(comment(102, "team/api", "2024-01-03T00:00:00Z", "Because"));
    return root;
  }
  // Builds a new tree on each call, so a test can render the expected history independently of the
  // tree given to the backend.
  static CommentTree tree_of(const PRComment& root) {
    CommentTree tree;
    tree.add_root_comments({root});
    return tree;
  }
  std::filesystem::path replies_file() const { return projects.git.dir().path() / "work/.pelverin/pr_comments_replies.jsonl"; }

  std::shared_ptr<rirorer::testing::RecordingGitApiService> api =
      std::make_shared<rirorer::testing::RecordingGitApiService>();
  RealProjects projects;
  std::shared_ptr<PathManager> paths;
  state::FixIssueGraphState state;
};

TEST_F(GithubComments, MergesTheThreadsOfEveryNumberedPullRequestAndWritesOneSkeletonLinePerThread) {
  // An earlier file is put in place first. The later check for exactly two lines proves that it is
  // replaced, not appended to.
  projects.git.dir().write("work/.pelverin/pr_comments_replies.jsonl", "{\"old\": true}\n");
  rirorer::testing::LogCapture log(kRirorerContextCollectorsLogger);
  const RirorerContextPatch patch = GithubCommentsCollector(projects.manager(), paths).collect(state);

  EXPECT_THAT(api->calls, ElementsAre("fetch_comments(team/api, 7)", "fetch_comments(team/web, 9)"));
  // The outer optional says the collector set the field, the inner one that there is a tree. Both
  // are needed before the double dereference.
  ASSERT_TRUE(patch.github_comment_tree && *patch.github_comment_tree);
  const CommentTree& merged = **patch.github_comment_tree;
  ASSERT_EQ(merged.root_comments.size(), 2u);
  EXPECT_EQ(merged.root_comments[0].id, 101);
  EXPECT_EQ(merged.root_comments[1].id, 301);
  // The total includes replies: two comments in the team/api thread and one in team/web make 3,
  // although there are just two roots.
  EXPECT_EQ(merged.total_count, 3);

  std::ifstream in(replies_file(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // The lines may hold printable ASCII only. The character is read as unsigned so that a raw UTF-8
  // byte, 0x80 or above, compares as a large number whatever the sign of plain char.
  for (const std::string& line : lines)
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
  const core::Json first = core::Json::parse(lines[0]);
  EXPECT_EQ(first.at("comment_id"), 102);  // the thread's newest comment
  EXPECT_EQ(first.at("repo_name"), "team/api");
  EXPECT_EQ(first.at("reply_type"), "pending");
  // The history is the rendered text of the whole thread, root and reply, even though the line
  // carries the id of the reply.
  EXPECT_EQ(first.at("comment_history"), services::git::helper::comment_tree_to_string(tree_of(api_thread())));
  EXPECT_EQ(core::Json::parse(lines[1]).at("comment_id"), 301);

  const std::string path = replies_file().string();
  EXPECT_THAT(log.messages(),
              ElementsAre("Fetching GitHub comments for team/api PR #7", "Fetched 2 comments from team/api PR #7",
                          "Fetching GitHub comments for team/web PR #9", "Fetched 1 comments from team/web PR #9",
                          "Creating skeleton replies file for GitHub comments at " + path));
}

// With no comments fetched, the collector returns a present but empty tree and doesn't touch the
// replies file, so replies from an earlier run aren't lost.
TEST_F(GithubComments, WithoutCommentsTheEarlierRepliesFileStaysAndTheTreeIsEmpty) {
  api->comment_trees.clear();
  projects.git.dir().write("work/.pelverin/pr_comments_replies.jsonl", "{\"old\": true}\n");
  const RirorerContextPatch patch = GithubCommentsCollector(projects.manager(), paths).collect(state);
  ASSERT_TRUE(patch.github_comment_tree && *patch.github_comment_tree);
  EXPECT_EQ((*patch.github_comment_tree)->total_count, 0);
  EXPECT_EQ(projects.git.dir().read("work/.pelverin/pr_comments_replies.jsonl"), "{\"old\": true}\n");

  state::FixIssueGraphState without_numbers;
  // The capture starts after the first collect, so it sees only the second one, whose state names
  // no pull requests and must log nothing.
  rirorer::testing::LogCapture log(kRirorerContextCollectorsLogger);
  GithubCommentsCollector(projects.manager(), paths).collect(without_numbers);
  EXPECT_THAT(log.messages(), IsEmpty());
}

// One unknown repository fails the whole collection, although the other two have comments. No
// replies file may be left behind by the failed run.
TEST_F(GithubComments, ARepositoryNoProjectAnswersToFailsTheCollector) {
  state.repos_pull_request->set("team/unknown", data::RepoPullRequestState({.pr_number = 1}));
  EXPECT_THROW(GithubCommentsCollector(projects.manager(), paths).collect(state), core::KeyError);
  EXPECT_FALSE(std::filesystem::exists(replies_file()));
}

// ---- diffs ----

TEST(GitContext, TakesEveryDiffAndSearchesNothing) {
  RealProjects projects;
  projects.add("api");
  projects.add("web");
  // A new file that was never added to git, which a plain git diff would leave out. It must show
  // up in the collected diff all the same, while the untouched "web" repository gets no section.
  projects.write("api", "new.txt", "hello\n");
  GitContextCollector collector(projects.manager());

  state::FixIssueGraphState with_diff;
  with_diff.ai_result_changes = state::AiResultChanges("+x", "", {});
  state::FixIssueGraphState empty_diff;
  empty_diff.ai_result_changes = state::AiResultChanges("", "", {});
  // The related commits depend on the earlier AI changes: a missing or empty diff gives none, and
  // "+x" gives an empty string. The pair types are written out because the braced list needs a
  // single element type.
  for (const auto& [input, related] : {std::pair{state::FixIssueGraphState(), std::optional<std::string>()},
                                       std::pair{empty_diff, std::optional<std::string>()},
                                       std::pair{with_diff, std::optional<std::string>("")}}) {
    const RirorerContextPatch patch = collector.collect(input);
    // Wrapping the expected value engages the outer optional even when the inner one is empty, so
    // the collector has to set the field in all three rounds.
    EXPECT_EQ(patch.related_commits, std::optional<std::optional<std::string>>(related));
    ASSERT_TRUE(patch.current_diff && *patch.current_diff);
    EXPECT_THAT(**patch.current_diff, ::testing::StartsWith("### api\n\n"));
    EXPECT_THAT(**patch.current_diff, ::testing::HasSubstr("+hello"));
    EXPECT_THAT(**patch.current_diff, ::testing::Not(::testing::HasSubstr("### web")));
  }
  EXPECT_EQ(projects.in("api", {"diff", "--cached", "--name-only"}), "");  // the index is reset again
}

}  // namespace
}  // namespace rirorer::workflow::node_action
