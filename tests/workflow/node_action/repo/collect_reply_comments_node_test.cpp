// The collection of the coding agent's review replies into each
// repository's pull-request state: what is dropped, what is stored where,
// and when the replies file goes.
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/repo/review_context.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using testing::context_with_threads;
namespace fs = std::filesystem;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using rirorer::testing::TempDir;
using services::git::helper::CommentReply;

// The node's logger and the replies file's, which share this parent.
constexpr std::string_view LOGGERS = "rirorer.workflow.node_action.repo";
// Lies below LOGGERS, so the fixture's capture sees its lines too. The clean-up test hangs its
// hook on this narrower logger to react to the node alone.
constexpr std::string_view NODE_LOGGER = "rirorer.workflow.node_action.repo.collect_reply_comments_node";
const std::string REPLIES = ".pelverin/pr_comments_replies.jsonl";
// The heading that a stored message carries. The node adds it where the file's message lacks it
// and does not double it where it is present: "Done" and the prefixed "Ok" in the table both end
// up with one.
const std::string PREFIX = "**Automated Reply from quorvelta RiroRer AI Agent**\n\n";
// The same heading as it stands inside a JSON string. The raw literal keeps \n as a backslash and
// a letter, which the JSON reader turns into a line break; a real line break would split the JSONL
// line.
const std::string JSON_PREFIX = R"(**Automated Reply from quorvelta RiroRer AI Agent**\n\n)";

LoggedLine D(std::string text) { return {logging::DEBUG_UI, std::move(text)}; }
LoggedLine W(std::string text) { return {logging::WARN_UI, std::move(text)}; }

// Puts one line of the replies file together without any escaping, so the message must already be
// valid JSON string content. Rows use that to pass \\n and \\t as escapes.
std::string line(std::int64_t id, std::string_view repo, std::string_view type, std::string_view message) {
  return R"({"comment_id": )" + std::to_string(id) + R"(, "repo_name": ")" + std::string(repo) +
         R"(", "reply_type": ")" + std::string(type) + R"(", "message": ")" + std::string(message) + "\"}\n";
}

// Builds a reply as the node should store it. The heading is added here, so callers pass the bare
// message even where the file's line had the heading.
CommentReply reply(std::int64_t id, std::string repo, std::string type, std::string message) {
  CommentReply r;
  r.comment_id = id;
  r.repo_name = std::move(repo);
  r.reply_type = std::move(type);
  r.message = PREFIX + message;
  return r;
}


// Two repositories on their branches, each with a reply stored by an
// earlier run.
state::RepoPullRequestDict two_repos() {
  // Both repositories share this one reply. It appears in no expected result, which shows that a
  // run replaces the stored replies instead of adding to them.
  auto earlier = std::make_shared<const CommentReply>(reply(1, "acme/api", "question", "earlier"));
  return {{"acme/api", data::RepoPullRequestState({.branch_name = "b-api", .comment_replies = {earlier}})},
          {"acme/web", data::RepoPullRequestState({.branch_name = "b-web", .comment_replies = {earlier}})}};
}

using StoredReplies = std::vector<std::pair<std::string, std::vector<CommentReply>>>;

// Copies the replies out of their shared pointers; comparing the pointers themselves would compare
// addresses and not contents.
StoredReplies stored(const state::RepoPullRequestDict& repos) {
  StoredReplies out;
  for (const auto& [name, repo] : repos) {
    std::vector<CommentReply> replies;
    for (const auto& r : repo.comment_replies()) replies.push_back(*r);
    out.emplace_back(name, std::move(replies));
  }
  return out;
}

// The capture takes in everything from DEBUG up. This keeps the two levels the tables list, in the
// order logged, so other lines can change without touching the rows.
std::vector<LoggedLine> operator_lines(const LogCapture& log) {
  std::vector<LoggedLine> lines;
  for (const auto& l : log.logged_lines())
    if (l.level == logging::WARN_UI || l.level == logging::DEBUG_UI) lines.push_back(l);
  return lines;
}

class CollectReplies : public ::testing::Test {
 protected:
  // Makes a fresh node for the call. It gets no object for its first argument, so what it finds
  // comes from the state and the path manager.
  FixTaskState invoke(const FixTaskState& state) { return CollectReplyCommentsNode(nullptr, paths).invoke(state); }
  bool file_kept() const { return fs::exists(dir.path() / REPLIES); }

  // Declared before the path manager, whose initialiser takes the folder from it.
  TempDir dir;
  std::shared_ptr<const PathManager> paths =
      std::make_shared<PathManager>(dir.str(), (dir.path() / "run.log").string());
  LogCapture log{LOGGERS, logging::DEBUG, rirorer::testing::Propagation::stop};
};

// ---- the roads ----

struct CollectCase {
  // Becomes the gtest name through the suite's name function, so it must be letters, digits or
  // underscores.
  std::string name;
  std::optional<std::string> file;                   // no value: no replies file
  // Without a context the node has no comment threads to compare with, and the completeness lines
  // are missing from the row's expected log.
  std::optional<state::RirorerContextPtr> context;
  std::optional<state::RepoPullRequestDict> repos;
  std::optional<StoredReplies> update;               // no value: an empty update
  std::vector<LoggedLine> lines;                     // DEBUG_UI and WARN_UI, both loggers
};
void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.name; }

class CollectRepliesRoads : public CollectReplies, public ::testing::WithParamInterface<CollectCase> {};

// There are two roads. Either nothing is worth posting, and the update is empty while the file is
// left as it was, or the replies go into the update and the file is removed. The log is compared
// first, as both roads have one.
TEST_P(CollectRepliesRoads, StoreWhatIsWorthPostingAndRemoveTheFileOnlyThen) {
  const CollectCase& c = GetParam();
  if (c.file) dir.write(REPLIES, *c.file);
  FixTaskState state;
  state.rirorer_context = c.context;
  state.repos_pull_request = c.repos;

  const FixTaskState update = invoke(state);

  EXPECT_EQ(operator_lines(log), c.lines);
  if (!c.update) {
    EXPECT_EQ(update, FixTaskState{});
    // Covers both cases of an empty update: an existing file is still there, and a missing one has
    // not been created.
    EXPECT_EQ(file_kept(), c.file.has_value());
    return;
  }
  ASSERT_TRUE(update.repos_pull_request);
  EXPECT_EQ(stored(*update.repos_pull_request), *c.update);
  // Replacing the replies must leave the rest of an entry alone; the branch name stands in for it
  // here.
  for (const auto& [name, repo] : *update.repos_pull_request)
    EXPECT_EQ(repo.branch_name(), state.repos_pull_request->at(name).branch_name()) << "only the replies change";
  FixTaskState only_replies;
  // A state holding nothing but the repositories is compared with the update, so a further field
  // set by the node would fail the test.
  only_replies.repos_pull_request = update.repos_pull_request;
  EXPECT_EQ(update, only_replies);
  EXPECT_FALSE(file_kept());
}

const std::string COLLECTING = "Collecting PR comment replies from JSONL file";
const std::string CLEANED = "Cleaned up pr_comments_replies.jsonl";
// The check is for the exact text 'pending': a reply of type "Pending" is kept and stored in the
// table. For an untouched skeleton this line comes after the completeness warning about the same
// comment, so one comment can be warned of twice.
std::string pending_dropped(int id) {
  return "Dropping comment " + std::to_string(id) + " \u2014 still has reply_type='pending', will not post empty reply";
}
// A message counts as empty once headings and white space are taken off. Comment 5 holds two
// headings and a space, comment 4 just escaped white space, and both are dropped like the empty
// comment 3.
std::string empty_dropped(int id) {
  return "Dropping comment " + std::to_string(id) + " \u2014 message is empty, will not post empty reply";
}

// In RepliesForOneOfTwoRepositories the six lines shrink as follows: 14 is dropped as pending, 12
// names a repository the state lacks, and 15 misses because ACME/API differs in case from
// acme/api. That leaves 11, 13 and 16 for api and an empty list for web. When the state has no
// repositories, the update still holds a dictionary, though an empty one, and so counts as an
// update rather than as nothing collected.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectRepliesRoads,
    ::testing::Values(
        CollectCase{"NoFileAfterTheCompletenessWarning", std::nullopt, context_with_threads({7, 8}), two_repos(),
                    std::nullopt,
                    {W("PR comments replies file not found \u2014 2 comment(s) will have no reply"),
                     D("PR comments replies file does not exist, skipping collection")}},
        CollectCase{"NoFileNoContext", std::nullopt, std::nullopt, two_repos(), std::nullopt,
                    {D("PR comments replies file does not exist, skipping collection")}},
        CollectCase{"TreeWithoutCommentsIsNotChecked", "\n", context_with_threads({}), two_repos(), std::nullopt,
                    {D(COLLECTING), D("No comment replies found in JSONL file, skipping.")}},
        CollectCase{"UntouchedSkeleton",
                    line(7, "acme/api", "pending", "") + line(8, "acme/api", "pending", ""),
                    context_with_threads({7, 8}), two_repos(), std::nullopt,
                    {W("Comment 7 still has reply_type='pending' \u2014 model did not update it"),
                     W("Comment 8 still has reply_type='pending' \u2014 model did not update it"), D(COLLECTING),
                     D("Found 2 comment replies in JSONL file"), W(pending_dropped(7)), W(pending_dropped(8)),
                     W("All 2 comment replies were filtered out (pending or empty). Preserving "
                       "pr_comments_replies.jsonl for next pass.")}},
        CollectCase{"EmptyMessages",
                    line(3, "acme/api", "acknowledge", "") + line(4, "acme/api", "acknowledge", " \\n\\t ") +
                        line(5, "acme/api", "acknowledge", JSON_PREFIX + JSON_PREFIX + " "),
                    std::nullopt, two_repos(), std::nullopt,
                    {D(COLLECTING), D("Found 3 comment replies in JSONL file"), W(empty_dropped(3)),
                     W(empty_dropped(4)), W(empty_dropped(5)),
                     W("All 3 comment replies were filtered out (pending or empty). Preserving "
                       "pr_comments_replies.jsonl for next pass.")}},
        CollectCase{"RepliesForOneOfTwoRepositories",
                    line(11, "acme/api", "fix_implemented", "Done") + line(12, "other/repo", "question", "Why?") +
                        line(13, "acme/api", "Pending", "Later") + line(14, "acme/api", "pending", "") +
                        line(15, "ACME/API", "disagree", "No") + line(16, "acme/api", "acknowledge", JSON_PREFIX + "Ok"),
                    context_with_threads({11, 13, 16}), two_repos(),
                    StoredReplies{{"acme/api",
                                   {reply(11, "acme/api", "fix_implemented", "Done"),
                                    reply(13, "acme/api", "Pending", "Later"), reply(16, "acme/api", "acknowledge", "Ok")}},
                                  {"acme/web", {}}},
                    {D("All 3 comment threads have replies"), D(COLLECTING), D("Found 6 comment replies in JSONL file"),
                     W(pending_dropped(14)), D("Adding 3 replies to repo 'acme/api'"),
                     D("Adding 0 replies to repo 'acme/web'"), D("Updated 2 repos with comment replies"), D(CLEANED)}},
        CollectCase{"NoRepositoriesInTheState", line(21, "acme/api", "question", "Why?"), std::nullopt, std::nullopt,
                    StoredReplies{},
                    {D(COLLECTING), D("Found 1 comment replies in JSONL file"),
                     D("Updated 0 repos with comment replies"), D(CLEANED)}}),
    [](const auto& info) { return info.param.name; });

// ---- the clean-up after the replies are safe ----

// Does `action` when the node reports its update, just before the clean-up.
class BeforeCleanup : public logging::Handler {
 public:
  explicit BeforeCleanup(std::function<void()> action) : action_(std::move(action)) {}

 protected:
  // Runs inside the node's own logging call, so the action is finished before the node goes on to
  // its clean-up.
  void emit(const logging::LogRecord& record) override {
    // Matches the start of the line, since a count follows. If the node's wording changed, the
    // action would not run, the file would be removed normally and both rows would fail on their
    // last log line.
    if (record.message.starts_with("Updated ")) action_();
  }

 private:
  std::function<void()> action_;
};

struct ReplyCleanupCase {
  std::string name;
  bool becomes_folder;  // else the file just goes away
  // A file that is already gone is what the clean-up wanted, so it is passed over silently; a
  // removal that fails is reported.
  bool warned;
};
void PrintTo(const ReplyCleanupCase& c, std::ostream* os) { *os << c.name; }

class CollectRepliesCleanup : public CollectReplies, public ::testing::WithParamInterface<ReplyCleanupCase> {};

// The hook changes what lies at the file's path after the replies have been read and before the
// node removes it. Whatever the removal meets, the update must be the same.
TEST_P(CollectRepliesCleanup, NeverCostsTheUpdate) {
  const fs::path path = dir.path() / REPLIES;
  dir.write(REPLIES, line(31, "acme/api", "acknowledge", "Done"));
  // Captures path by reference, so the hook must not stay registered beyond this test.
  auto hook = std::make_shared<BeforeCleanup>([&] {
    fs::remove(path);
    // A folder under the same name cannot be removed as a file, which works for the superuser too,
    // where taking away permissions would not.
    if (GetParam().becomes_folder) fs::create_directory(path);
  });
  logging::get_logger(NODE_LOGGER).add_handler(hook);
  FixTaskState state;
  state.repos_pull_request = two_repos();
  const FixTaskState update = invoke(state);
  // Loggers outlive the test, and a hook left behind would act on a path that no longer exists.
  logging::get_logger(NODE_LOGGER).remove_handler(hook);

  ASSERT_TRUE(update.repos_pull_request);
  EXPECT_EQ(stored(*update.repos_pull_request),
            (StoredReplies{{"acme/api", {reply(31, "acme/api", "acknowledge", "Done")}}, {"acme/web", {}}}));
  // For a file already gone, neither the "Cleaned up" line nor a warning follows, so the "Updated"
  // line is the last one.
  const LoggedLine last = operator_lines(log).back();
  if (GetParam().warned)
    EXPECT_EQ(last, W("Failed to clean up pr_comments_replies.jsonl: " + path.string() + ": Is a directory"));
  else
    EXPECT_EQ(last, D("Updated 2 repos with comment replies"));
  EXPECT_EQ(fs::exists(path), GetParam().becomes_folder);
}

INSTANTIATE_TEST_SUITE_P(Table, CollectRepliesCleanup,
                         ::testing::Values(ReplyCleanupCase{"FileAlreadyGone", false, false},
                                           ReplyCleanupCase{"EntryCannotBeRemovedAsAFile", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CollectReplies, AMalformedFileFailsTheNodeAndStays) {
  // The first line is complete and the second has just its id. One bad line refuses the whole
  // file, so the good reply is not stored either.
  dir.write(REPLIES, line(41, "acme/api", "acknowledge", "Done") + R"({"comment_id": "41"})" + "\n");
  FixTaskState state;
  state.repos_pull_request = two_repos();
  try {
    invoke(state);
    FAIL() << "no exception";
  } catch (const core::InvalidValueError& error) {
    // Lines are counted from 1, and the error lists the fields in a fixed order. The id being a
    // string is not mentioned, as the missing fields are reported first.
    EXPECT_EQ(std::string(error.what()), "Line 2: Missing required fields: ['repo_name', 'reply_type', 'message']");
  }
  // The replies have not been stored anywhere, so the file is still the one place that holds them.
  EXPECT_TRUE(file_kept());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
