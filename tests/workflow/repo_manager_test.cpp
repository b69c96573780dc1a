/*
 * Checks how a RepoManager turns its calls into git service and hosting client calls, which log
 * lines it writes and what it returns. The tests build their managers on recording fakes that keep
 * each call as a line of text, so an expectation compares strings such as "reset_index(/w/app)"
 * rather than running git. Results and failures are planted in the fakes before the call that
 * should meet them, and a log capture sees only what is logged after it is created. Two tables
 * drive most of the coverage: one for plain forwarding, one for RepoManagerWithNoServerPush, whose
 * mocked operations must log one line and reach neither fake. Single tests then cover what a table
 * row can't show, such as a replaced service, a failed push or an empty main branch.
 */
#include "workflow/repo_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;
using rirorer::testing::RecordingGitApiService;
using rirorer::testing::RecordingGitService;

// Holds the fakes for one test. Every test, and every loop pass that needs a clean record, creates
// its own, because the call lists only grow and the expectations compare them whole.
struct Collaborators {
  // Has to stay above the provider: members are initialised in declaration order, and the
  // provider's initialiser reads this pointer. Sharing one object is what lets a test read from
  // here the calls made through the provider.
  std::shared_ptr<RecordingGitService> git = std::make_shared<RecordingGitService>();
  std::shared_ptr<RecordingGitApiService> api = std::make_shared<RecordingGitApiService>();
  // The test may replace the provider's service between calls.
  std::shared_ptr<rirorer::testing::FixedGitServiceProvider> provider =
      std::make_shared<rirorer::testing::FixedGitServiceProvider>(git);

  // Builds the plain manager by default, or a subclass named in the template argument, provided
  // that it accepts the same five constructor arguments. The default main branch is "develop" and
  // not "main", so a row that expects develop proves that the held value was used and not the
  // "main" fallback.
  template <class M = RepoManager>
  M manager(std::optional<std::string> main_branch = "develop", std::string dir = "/w/app") {
    // The provider and the hosting client are passed without a move, so the struct keeps its own
    // pointers and a test can still change or read the fakes after the manager exists. Only the
    // two by-value parameters are moved.
    return M(provider, api, "team/app", std::move(main_branch), std::move(dir));
  }
};

// ---- forwarding ------------------------------------------------------------------------------

struct ForwardingRow {
  // Labels the row in failure output and, once cleaned of other characters, becomes part of the
  // test's name, so it must be unique within the table.
  std::string name;
  // Runs a single manager operation. Whatever the operation returns is dropped here; returned
  // values have a test of their own further down.
  std::function<void(RepoManager&)> call;
  // The exact git service calls in order. An empty list is a claim too: the operation must not
  // touch the git service.
  std::vector<std::string> git_calls;
  // The same for the hosting client, where order matters for rows with two entries, such as
  // get_username() before assign_pull_request(...).
  std::vector<std::string> api_calls;
  // The DEBUG texts in order; left empty for operations that must stay silent.
  std::vector<std::string> debug_lines;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ForwardingRow. Without it a failing row would be printed as raw bytes, since the struct has no
// stream operator.
void PrintTo(const ForwardingRow& row, std::ostream* os) { *os << row.name; }

class Forwarding : public ::testing::TestWithParam<ForwardingRow> {};

// Each row gets fresh fakes and a fresh manager, then three full list comparisons, so an extra,
// missing or reordered call fails just as a wrong argument does.
TEST_P(Forwarding, FillsInTheHeldValuesAndLogsFirst) {
  const ForwardingRow& row = GetParam();
  Collaborators c;
  RepoManager manager = c.manager();
  // Created after the manager, so anything logged during construction stays out of the comparison.
  // Capturing from TRACE rather than DEBUG lets the total count below notice lines under DEBUG as
  // well.
  LogCapture log("rirorer.workflow.repo_manager", logging::TRACE);
  row.call(manager);
  EXPECT_EQ(c.git->calls, row.git_calls);
  EXPECT_EQ(c.api->calls, row.api_calls);
  EXPECT_EQ(log.messages(logging::DEBUG), row.debug_lines);
  // The check above looks at DEBUG lines only. Equal totals then rule out lines at other levels:
  // with one expected DEBUG line, an additional TRACE or INFO line would make the total 2 and
  // fail.
  EXPECT_EQ(log.messages().size(), row.debug_lines.size());  // standard DEBUG only
}

using M = RepoManager;
const std::string DIR = "/w/app";

// The fields of a row are name, call, git calls, hosting calls, DEBUG lines. Arguments missing
// from the lambda are those the manager fills in: the folder, team/app, develop, origin, or limits
// such as 100 and 5. For example, push_branch("fix-1") must arrive as push_branch(/w/app, fix-1,
// origin). Both reset operations end in the same service call, reset_to_origin_main, and differ
// only in the branch passed and the log lines. An absent and an empty assignee list must behave
// alike: look up the user name, then assign [me].
INSTANTIATE_TEST_SUITE_P(
    RepoManager, Forwarding,
    ::testing::Values(
        ForwardingRow{"create_and_checkout_branch", [](M& m) { m.create_and_checkout_branch("fix-1"); },
                      {"create_and_checkout_branch(/w/app, fix-1, develop)"}, {},
                      {"Creating and checking out branch: fix-1"}},
        ForwardingRow{"checkout_branch", [](M& m) { m.checkout_branch("fix-1"); }, {"checkout_branch(/w/app, fix-1)"},
                      {}, {"Checking out branch: fix-1"}},
        ForwardingRow{"reset_index", [](M& m) { m.reset_index(); }, {"reset_index(/w/app)"}, {},
                      {"Resetting index (clears intent-to-add entries)"}},
        ForwardingRow{"rebase_onto_main", [](M& m) { m.rebase_onto_main(); },
                      {"rebase_onto_branch(/w/app, develop, origin)"}, {},
                      {"Rebasing current branch onto origin/develop"}},
        ForwardingRow{"rebase_onto_remote_branch", [](M& m) { m.rebase_onto_remote_branch("fix-1"); },
                      {"rebase_onto_branch(/w/app, fix-1, origin)"}, {}, {"Rebasing current branch onto origin/fix-1"}},
        ForwardingRow{"get_rebase_conflict_files", [](M& m) { m.get_rebase_conflict_files(); },
                      {"get_rebase_conflict_files(/w/app)"}, {}, {"Getting files with rebase conflicts"}},
        ForwardingRow{"continue_rebase", [](M& m) { m.continue_rebase(); }, {"continue_rebase(/w/app)"}, {},
                      {"Continuing rebase after conflict resolution"}},
        ForwardingRow{"abort_rebase", [](M& m) { m.abort_rebase(); }, {"abort_rebase(/w/app)"}, {},
                      {"Aborting in-progress rebase"}},
        ForwardingRow{"is_rebase_in_progress", [](M& m) { m.is_rebase_in_progress(); },
                      {"is_rebase_in_progress(/w/app)"}, {}, {}},
        ForwardingRow{"stash_changes", [](M& m) { m.stash_changes(); }, {"stash_changes(/w/app)"}, {},
                      {"Stashing uncommitted changes"}},
        ForwardingRow{"stash_changes_pathspec", [](M& m) { m.stash_changes({".", ":(exclude)pelverin"}); },
                      {"stash_changes(/w/app, [., :(exclude)pelverin])"}, {}, {"Stashing uncommitted changes"}},
        ForwardingRow{"discard_changes", [](M& m) { m.discard_changes({"."}); }, {"discard_changes(/w/app, [.])"},
                      {}, {"Discarding uncommitted changes"}},
        ForwardingRow{"stash_pop", [](M& m) { m.stash_pop(); }, {"stash_pop(/w/app)"}, {}, {"Popping stashed changes"}},
        ForwardingRow{"has_stashed_changes", [](M& m) { m.has_stashed_changes(); }, {"has_stashed_changes(/w/app)"},
                      {}, {}},
        ForwardingRow{"stash_drop", [](M& m) { m.stash_drop(); }, {"stash_drop(/w/app)"}, {}, {"Dropping stash entry"}},
        ForwardingRow{"stage_all_resolved", [](M& m) { m.stage_all_resolved(); }, {"stage_all_resolved(/w/app)"}, {},
                      {"Staging all resolved files"}},
        ForwardingRow{"has_commits_ahead_of_base", [](M& m) { m.has_commits_ahead_of_base("fix-1"); },
                      {"has_commits_ahead_of_base(/w/app, fix-1, develop)"}, {}, {}},
        ForwardingRow{"has_local_commits_ahead_of_remote_branch",
                      [](M& m) { m.has_local_commits_ahead_of_remote_branch("fix-1"); },
                      {"has_local_commits_ahead_of_remote_branch(/w/app, fix-1, origin)"}, {}, {}},
        ForwardingRow{"get_diff", [](M& m) { m.get_diff(); }, {"get_current_diff(/w/app)"}, {},
                      {"Getting current diff of the repository"}},
        ForwardingRow{"get_commit_before_date", [](M& m) { m.get_commit_before_date("2024-05-01T10:00:00"); },
                      {"get_commit_before_date(/w/app, 2024-05-01T10:00:00)"}, {}, {}},
        ForwardingRow{"start_bisect_process", [](M& m) { m.start_bisect_process("bad1", "good1"); },
                      {"start_bisect_process(/w/app, bad1, good1)"}, {}, {}},
        ForwardingRow{"evaluate_bisect", [](M& m) { m.evaluate_bisect("good"); }, {"evaluate_bisect(/w/app, good)"},
                      {}, {}},
        ForwardingRow{"get_current_commit", [](M& m) { m.get_current_commit(); }, {"get_current_commit(/w/app)"}, {},
                      {}},
        ForwardingRow{"reset_bisect_process", [](M& m) { m.reset_bisect_process(); }, {"reset_bisect_process(/w/app)"},
                      {}, {}},
        ForwardingRow{"initialize_empty_repo", [](M& m) { m.initialize_empty_repo(); },
                      {"initialize_empty_repo(/w/app, develop)"}, {}, {}},
        ForwardingRow{"is_repo_empty", [](M& m) { m.is_repo_empty(); }, {"is_repo_empty(/w/app)"}, {}, {}},
        ForwardingRow{"remote_has_branches", [](M& m) { m.remote_has_branches(); },
                      {"remote_has_branches(/w/app, origin)"}, {}, {}},
        ForwardingRow{"has_new_commits_on_target", [](M& m) { m.has_new_commits_on_target(); },
                      {"has_new_commits_on_target(/w/app, develop, origin)"}, {},
                      {"Checking for new commits on origin/develop"}},
        ForwardingRow{"checkout_all_files", [](M& m) { m.checkout_all_files(); }, {"checkout_all_files(/w/app)"}, {},
                      {"Restoring all tracked files to HEAD"}},
        ForwardingRow{"clean_untracked", [](M& m) { m.clean_untracked(); }, {"clean_untracked(/w/app)"}, {},
                      {"Removing untracked files and directories"}},
        ForwardingRow{"get_conflict_files", [](M& m) { m.get_conflict_files(); }, {"get_conflict_files(/w/app)"}, {},
                      {"Getting files with unresolved conflicts"}},
        ForwardingRow{"push_branch", [](M& m) { m.push_branch("fix-1"); }, {"push_branch(/w/app, fix-1, origin)"}, {},
                      {"Pushing branch: fix-1 to remote repository"}},
        ForwardingRow{"reset_to_origin_branch", [](M& m) { m.reset_to_origin_branch("fix-1"); },
                      {"reset_to_origin_main(/w/app, origin, fix-1)"}, {},
                      {"Resetting local branch fix-1 to match origin/fix-1"}},
        ForwardingRow{"reset_to_main_branch", [](M& m) { m.reset_to_main_branch(); },
                      {"reset_to_origin_main(/w/app, origin, develop)"}, {},
                      {"Resetting local repository to match origin/develop", "Reset complete, checking out main branch"}},
        ForwardingRow{"stage_all", [](M& m) { m.stage_all(std::vector<std::string>{"*.log"}); },
                      {"stage_all(/w/app, [*.log])"}, {}, {"Staging all changes in the repository"}},
        ForwardingRow{"pre_stage_all", [](M& m) { m.pre_stage_all(); }, {"pre_stage_all(/w/app, None)"}, {},
                      {"Preview staging all changes in the repository"}},
        ForwardingRow{"commit", [](M& m) { m.commit("msg"); }, {"create_commit(/w/app, msg)"}, {},
                      {"Committing changes with message: msg"}},
        ForwardingRow{"amend_commit", [](M& m) { m.amend_commit(); }, {"amend_commit(/w/app)"}, {},
                      {"Amending the previous commit"}},
        ForwardingRow{"find_related_commits_by_text_local", [](M& m) { m.find_related_commits_by_text_local("crash"); },
                      {"find_related_commits_by_text(/w/app, crash, 100, 5)"}, {},
                      {"Finding related commits by text using local git"}},
        ForwardingRow{"fetch_pull_request_data", [](M& m) { m.fetch_pull_request_data(7); }, {},
                      {"fetch_pull_request_data(team/app, 7)"}, {"Fetching PR branch name for PR number: 7"}},
        ForwardingRow{"fetch_comments", [](M& m) { m.fetch_comments(7); }, {}, {"fetch_comments(team/app, 7)"},
                      {"Fetching comments from the repository"}},
        ForwardingRow{"update_pull_request", [](M& m) { m.update_pull_request(7, "new body"); }, {},
                      {"update_pull_request(team/app, 7, new body)"}, {"Updating pull request #7 description"}},
        ForwardingRow{"add_labels", [](M& m) { m.add_labels(7, {"bug", "ai"}); }, {},
                      {"add_labels(team/app, 7, [bug, ai])"}, {"Adding labels ['bug', 'ai'] to pull request #7"}},
        ForwardingRow{"remove_labels", [](M& m) { m.remove_labels(7, {"bug"}); }, {},
                      {"remove_labels(team/app, 7, [bug])"}, {"Removing labels ['bug'] from pull request #7"}},
        ForwardingRow{"reply_to_comments", [](M& m) { m.reply_to_comments(7, {{}, {}}); }, {},
                      {"reply_to_comments(team/app, 7, 2 replies)"}, {"Replying to comments in the repository"}},
        ForwardingRow{"find_related_commits_by_diff", [](M& m) { m.find_related_commits_by_diff("diff"); }, {},
                      {"find_commits_by_diff(diff, team/app, develop, 5)"}, {"Finding related commits by diff"}},
        ForwardingRow{"find_related_commit_by_text", [](M& m) { m.find_related_commit_by_text("crash"); }, {},
                      {"search_related_commits(team/app, crash, None, 2)"}, {"Finding related commits by text"}},
        ForwardingRow{"assign_pull_request", [](M& m) { m.assign_pull_request(7, std::vector<std::string>{"ann"}); },
                      {}, {"assign_pull_request(team/app, 7, [ann])"}, {"Assigning ['ann'] to pull request #7"}},
        ForwardingRow{"assign_pull_request without assignees", [](M& m) { m.assign_pull_request(7); }, {},
                      {"get_username()", "assign_pull_request(team/app, 7, [me])"},
                      {"Assigning PR #7 to current user: me"}},
        ForwardingRow{"assign_pull_request with an empty list",
                      [](M& m) { m.assign_pull_request(7, std::vector<std::string>{}); }, {},
                      {"get_username()", "assign_pull_request(team/app, 7, [me])"},
                      {"Assigning PR #7 to current user: me"}}),
    [](const auto& info) {
      // Works on a copy because the parameter is const. GoogleTest accepts only letters, digits
      // and underscores in these names, and two rows have spaces: "assign_pull_request without
      // assignees" becomes assign_pull_request_without_assignees.
      std::string name = info.param.name;
      // The cast matters because std::isalnum has undefined behaviour for negative values, which a
      // plain char can hold.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      // Two row names that differ only in replaced characters would collide here, and GoogleTest
      // rejects duplicate parameter names.
      return name;
    });

// An absent main branch and an empty one must give the same five calls. Only initialize_empty_repo
// turns them into "main"; the other four pass an empty string on, which shows as the gap in
// "rebase_onto_branch(/w/app, , origin)". Moving the fallback into the constructor would fill
// those gaps and break this test.
TEST(RepoManager, OnlyTheEmptyRepositorySetUpSubstitutesMainForAnAbsentMainBranch) {
  for (const std::optional<std::string>& main_branch : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Created inside the loop so that the second pass doesn't find the first pass's five calls in
    // the record.
    Collaborators c;
    RepoManager manager = c.manager(main_branch);
    manager.initialize_empty_repo();
    manager.rebase_onto_main();
    manager.has_new_commits_on_target();
    manager.create_and_checkout_branch("fix-1");
    manager.has_commits_ahead_of_base("fix-1");
    EXPECT_THAT(c.git->calls, ElementsAre("initialize_empty_repo(/w/app, main)", "rebase_onto_branch(/w/app, , origin)",
                                          "has_new_commits_on_target(/w/app, , origin)",
                                          "create_and_checkout_branch(/w/app, fix-1, )",
                                          "has_commits_ahead_of_base(/w/app, fix-1, )"));
  }
}

// Complements the forwarding table, which ignores return values. Every boolean is set to true, so
// an operation that lost the service's answer and returned false would be noticed.
TEST(RepoManager, PassesTheServicesResultsOn) {
  Collaborators c;
  RepoManager manager = c.manager();
  // The keys are the names of the service's operations, not the manager's. That is why
  // "rebase_onto_branch" alone covers both rebase_onto_main and rebase_onto_remote_branch below.
  for (const char* op : {"rebase_onto_branch", "stash_changes", "stash_pop", "has_stashed_changes",
                         "is_rebase_in_progress", "has_commits_ahead_of_base", "is_repo_empty",
                         "has_new_commits_on_target", "has_local_commits_ahead_of_remote_branch"})
    c.git->bool_results[op] = true;
  // One planted list serves both conflict queries, and the one text below serves both get_diff and
  // get_current_commit. These checks therefore show that the result comes through, while the
  // forwarding rows show which service call was made.
  c.git->list_result = {"a.txt"};
  c.git->text_result = "=== STAGED CHANGES ===";
  c.git->commit_before_date = "abc123";
  EXPECT_TRUE(manager.rebase_onto_main());
  EXPECT_TRUE(manager.rebase_onto_remote_branch("fix-1"));
  // The chain stops at the first false, so a failure here doesn't tell which operation was wrong,
  // and the later ones may not have run.
  EXPECT_TRUE(manager.stash_changes() && manager.stash_pop() && manager.has_stashed_changes());
  EXPECT_TRUE(manager.is_rebase_in_progress() && manager.has_commits_ahead_of_base("fix-1"));
  EXPECT_TRUE(manager.is_repo_empty() && manager.has_new_commits_on_target());
  EXPECT_TRUE(manager.has_local_commits_ahead_of_remote_branch("fix-1"));
  EXPECT_THAT(manager.get_rebase_conflict_files(), ElementsAre("a.txt"));
  EXPECT_THAT(manager.get_conflict_files(), ElementsAre("a.txt"));
  EXPECT_EQ(manager.get_diff(), "=== STAGED CHANGES ===");
  EXPECT_EQ(manager.get_current_commit(), "=== STAGED CHANGES ===");
  EXPECT_EQ(manager.get_commit_before_date("2024-01-01T00:00:00"), "abc123");
  // The test plants nothing for this call; the "fix-1" is what the hosting fake answers by itself.
  EXPECT_EQ(manager.fetch_pull_request_data(7).head_branch, "fix-1");
}

// The manager must fetch the git service from its provider on each call and not keep the first
// one. The same operation runs before and after the swap, and each service must have recorded
// exactly one stash_changes; a cached service would leave two in the first record and none in the
// second.
TEST(RepoManager, AsksTheProviderAtEveryCall) {
  Collaborators c;
  RepoManager manager = c.manager();
  auto container = std::make_shared<RecordingGitService>();
  manager.stash_changes();
  // Replaces the service under a manager that is already in use. The first service stays alive
  // through the struct's own pointer, so its record can still be read at the end.
  c.provider->service = container;
  manager.stash_changes();
  manager.fetch_comments(3);  // hosting calls never touch the git service
  EXPECT_THAT(c.git->calls, ElementsAre("stash_changes(/w/app)"));
  EXPECT_THAT(container->calls, ElementsAre("stash_changes(/w/app)"));
}

// Building a manager must only store values. The provider is emptied first, so a constructor that
// asked for the git service would get nothing usable, and the hosting record must still be empty
// afterwards.
TEST(RepoManager, ConstructionCallsNeitherCollaborator) {
  Collaborators c;
  c.provider->service = nullptr;
  RepoManager manager = c.manager();
  EXPECT_THAT(c.api->calls, IsEmpty());
  EXPECT_EQ(manager.repo_name, "team/app");
  EXPECT_EQ(manager.main_branch, "develop");
  EXPECT_EQ(manager.repo_local_dir, "/w/app");
}

// Both operations report failure through their return value: std::nullopt means success, and a
// text is the reason for the failure. Callers have to check the result, because no exception will
// reach them. The returned text is the bare reason; the "Error during commit: " prefix appears
// only in the log.
TEST(RepoManager, CommitAndAmendReturnTheFailureTextInsteadOfRaising) {
  Collaborators c;
  RepoManager manager = c.manager();
  EXPECT_EQ(manager.commit("msg"), std::nullopt);
  EXPECT_EQ(manager.amend_commit(), std::nullopt);
  // Set after the two successful calls, so one manager shows both outcomes. The key for commit is
  // "create_commit", the service operation it forwards to.
  c.git->failures = {{"create_commit", "index locked"}, {"amend_commit", "Cannot amend: no commits exist yet"}};
  LogCapture log("rirorer.workflow.repo_manager");
  EXPECT_EQ(manager.commit("msg"), "index locked");
  EXPECT_EQ(manager.amend_commit(), "Cannot amend: no commits exist yet");
  EXPECT_THAT(log.messages(logging::ERROR),
              ElementsAre("Error during commit: index locked",
                          "Error during amend commit: Cannot amend: no commits exist yet"));
}

// A manager whose own push does something else: the pull request still
// pushes through the git service.
class PushOverridden : public RepoManager {
 public:
  using RepoManager::RepoManager;
  // Counts the pushes that reach the override. It stays at 0 as long as create_pull_request
  // doesn't go through the virtual push_branch.
  int own_pushes = 0;
  // Deliberately doesn't call the base class, so a push routed through here would be missing from
  // the git record as well as being counted.
  void push_branch(const std::string&) override { ++own_pushes; }
};

// The two fakes keep separate records, so this test alone can't tell whether the push came before
// the opening. The order is settled by the failed-push test below, where the hosting client must
// see no call at all.
TEST(RepoManager, PullRequestPushesThroughTheGitServiceThenOpens) {
  Collaborators c;
  PushOverridden manager = c.manager<PushOverridden>();
  LogCapture log("rirorer.workflow.repo_manager");
  EXPECT_EQ(manager.create_pull_request("fix-1", "Fix it", "body"), "https://example.invalid/o/r/pull/7");
  EXPECT_EQ(manager.own_pushes, 0);
  EXPECT_THAT(c.git->calls, ElementsAre("push_branch(/w/app, fix-1, origin)"));
  EXPECT_THAT(c.api->calls, ElementsAre("create_pull_request(team/app, fix-1, develop, Fix it, body)"));
  EXPECT_THAT(log.messages(), ElementsAre("Creating pull request on branch: fix-1 with title: Fix it",
                                          "Pull request created: https://example.invalid/o/r/pull/7"));

  // With no address to return, the result must be std::nullopt and not an empty string, and the
  // log must spell it as "None".
  c.api->pr_url = std::nullopt;  // the no-op backend opens nothing
  EXPECT_EQ(manager.create_pull_request("fix-1", "Fix it", "body"), std::nullopt);
  // The capture still holds the lines of the first call, so only the newest one is compared.
  EXPECT_EQ(log.messages().back(), "Pull request created: None");
}

// Unlike a failed commit, a failed push leaves create_pull_request as an exception. It must get
// out before the hosting client is called, or a pull request could be opened for a branch that
// never reached the remote.
TEST(RepoManager, AFailedPushNeverReachesTheHostingClient) {
  Collaborators c;
  RepoManager manager = c.manager();
  c.git->failures = {{"push_branch", "rejected"}};
  EXPECT_THROW(manager.create_pull_request("fix-1", "Fix it", "body"), std::runtime_error);
  EXPECT_THAT(c.api->calls, IsEmpty());
}

// The path is joined as folder, "/" and file name, with no normalising. "/w/app" and "b.txt" give
// "/w/app/b.txt", while "/w/app/" gives "/w/app//b.txt". Switching to a path library that tidies
// separators would change the returned text and fail here.
TEST(RepoManager, ModifiedFilesArePrefixedWithTheFolderAsPlainText) {
  Collaborators c;
  c.git->list_result = {"src/a.cpp", "b.txt"};
  EXPECT_THAT(c.manager().get_modified_files(), ElementsAre("/w/app/src/a.cpp", "/w/app/b.txt"));
  EXPECT_THAT(c.manager("main", "/w/app/").get_modified_files(), ElementsAre("/w/app//src/a.cpp", "/w/app//b.txt"));
  // Passing false returns the service's names as they are, relative and without the folder.
  EXPECT_THAT(c.manager().get_modified_files(false), ElementsAre("src/a.cpp", "b.txt"));
  // An empty list must stay empty; a stray entry holding just the folder would be an error.
  c.git->list_result.clear();
  EXPECT_THAT(c.manager().get_modified_files(), IsEmpty());
}

// ---- the manager of mock runs ----------------------------------------------------------------

struct MockRow {
  // Used unchanged as the test's name, without the cleaning done for the forwarding table, so it
  // may contain only letters, digits and underscores.
  std::string name;
  std::function<std::string(RepoManager&)> call;  // the result as text
  // The full text of the single DEBUG line the operation must write.
  std::string line;
  // Compared with the text from the call: "" for operations that return nothing, "None" for an
  // absent value, "true" or "false" for booleans and a number for a list's size.
  std::string result;
};

void PrintTo(const MockRow& row, std::ostream* os) { *os << row.name; }

class MockManager : public ::testing::TestWithParam<MockRow> {};

// Compares the level together with the text and demands exactly one entry, so a mocked operation
// that also ran the base version would fail on the additional line or on a non-empty record.
TEST_P(MockManager, WritesOneMockLineAndAnswersSuccess) {
  const MockRow& row = GetParam();
  Collaborators c;
  RepoManagerWithNoServerPush manager = c.manager<RepoManagerWithNoServerPush>();
  LogCapture log("rirorer.workflow.repo_manager", logging::TRACE);
  EXPECT_EQ(row.call(manager), row.result);
  EXPECT_THAT(log.logged_lines(), ElementsAre(rirorer::testing::LoggedLine{logging::DEBUG, row.line}));
  EXPECT_THAT(c.git->calls, IsEmpty());
  EXPECT_THAT(c.api->calls, IsEmpty());
}

// Gives boolean answers the string form that the rows' common call type needs.
std::string yes_no(bool value) { return value ? "true" : "false"; }

// The lambdas take a RepoManager&, so a mock answer is reached only if the operation is virtual
// and overridden. For operations that return nothing, the comma expression runs the call and then
// yields an empty string. The answers are fixed and chosen per operation: the rebase and the stash
// pop report true, while stash_changes, has_stashed_changes and the commit checks report false.
// stash_changes must answer the same with and without a pathspec.
INSTANTIATE_TEST_SUITE_P(
    RepoManagerWithNoServerPush, MockManager,
    ::testing::Values(
        MockRow{"create_pull_request", [](M& m) { return *m.create_pull_request("fix-1", "Fix it", "body"); },
                "[MOCK] Skipping pull request creation on branch: fix-1 with title: Fix it",
                "[MOCK] PR URL for branch fix-1"},
        MockRow{"push_branch", [](M& m) { return m.push_branch("fix-1"), std::string(); },
                "[MOCK] Skipping push of branch: fix-1 to remote repository", ""},
        MockRow{"reply_to_comments",
                [](M& m) {
                  // Only two fields are set, so the expected line also fixes how untouched ones
                  // are written: '' for the empty strings and False for the flag.
                  services::git::helper::CommentReply reply;
                  reply.comment_id = 11;
                  reply.message = "done";
                  return m.reply_to_comments(7, {reply}), std::string();
                },
                "[MOCK] Skipping reply to [CommentReply(comment_id=11, repo_name='', reply_type='', message='done', "
                "requires_code_change=False)] comments on PR #7",
                ""},
        MockRow{"commit", [](M& m) { return m.commit("msg").value_or("None"); },
                "[MOCK] Skipping commit with message: msg", "None"},
        MockRow{"initialize_empty_repo", [](M& m) { return m.initialize_empty_repo(), std::string(); },
                "[MOCK] Skipping initialization of empty repository in /w/app with main branch develop", ""},
        MockRow{"is_repo_empty", [](M& m) { return yes_no(m.is_repo_empty()); },
                "[MOCK] Skipping check if repository is empty in /w/app", "false"},
        MockRow{"rebase_onto_main", [](M& m) { return yes_no(m.rebase_onto_main()); },
                "[MOCK] Skipping Rebase onto Remote Branch", "true"},
        MockRow{"get_rebase_conflict_files",
                [](M& m) { return std::to_string(m.get_rebase_conflict_files().size()); },
                "[MOCK] Skipping get rebase conflict files", "0"},
        MockRow{"continue_rebase", [](M& m) { return m.continue_rebase(), std::string(); },
                "[MOCK] Skipping continue rebase", ""},
        MockRow{"abort_rebase", [](M& m) { return m.abort_rebase(), std::string(); }, "[MOCK] Skipping abort rebase",
                ""},
        MockRow{"stash_changes", [](M& m) { return yes_no(m.stash_changes()); }, "[MOCK] Skipping stash changes",
                "false"},
        MockRow{"stash_changes_pathspec", [](M& m) { return yes_no(m.stash_changes({"."})); },
                "[MOCK] Skipping stash changes", "false"},
        MockRow{"stash_pop", [](M& m) { return yes_no(m.stash_pop()); }, "[MOCK] Skipping stash pop", "true"},
        MockRow{"has_stashed_changes", [](M& m) { return yes_no(m.has_stashed_changes()); },
                "[MOCK] Skipping has stashed changes check", "false"},
        MockRow{"stash_drop", [](M& m) { return m.stash_drop(), std::string(); }, "[MOCK] Skipping stash drop", ""},
        MockRow{"stage_all_resolved", [](M& m) { return m.stage_all_resolved(), std::string(); },
                "[MOCK] Skipping stage all resolved", ""},
        MockRow{"has_commits_ahead_of_base", [](M& m) { return yes_no(m.has_commits_ahead_of_base("fix-1")); },
                "[MOCK] Skipping has commits ahead of base check", "false"},
        MockRow{"has_new_commits_on_target", [](M& m) { return yes_no(m.has_new_commits_on_target()); },
                "[MOCK] Skipping has new commits on target check", "false"}),
    [](const auto& info) { return info.param.name; });

// The mocked set-up has to apply the same fallback as the real one, so its log line names the
// branch that would have been used: "" is shown as main.
TEST(RepoManagerWithNoServerPush, AnEmptyMainBranchShowsAsMain) {
  Collaborators c;
  auto manager = c.manager<RepoManagerWithNoServerPush>("");
  LogCapture log("rirorer.workflow.repo_manager");
  manager.initialize_empty_repo();
  EXPECT_THAT(log.messages(),
              ElementsAre("[MOCK] Skipping initialization of empty repository in /w/app with main branch main"));
}

// Marks the limit of the mocking, which is easy to misjudge from the names. rebase_onto_main is
// mocked but rebase_onto_remote_branch still reaches the git service, and commit is mocked but
// amend_commit is not. Label, description and assignee changes still go to the hosting client too.
TEST(RepoManagerWithNoServerPush, InheritedOperationsStillReachTheirCollaborators) {
  Collaborators c;
  auto manager = c.manager<RepoManagerWithNoServerPush>();
  manager.rebase_onto_remote_branch("fix-1");
  manager.checkout_branch("fix-1");
  manager.amend_commit();
  manager.update_pull_request(7, "b");
  manager.add_labels(7, {"x"});
  manager.assign_pull_request(7);
  EXPECT_THAT(c.git->calls, ElementsAre("rebase_onto_branch(/w/app, fix-1, origin)", "checkout_branch(/w/app, fix-1)",
                                        "amend_commit(/w/app)"));
  // Four entries come from three calls, because assigning without a list looks up the user name
  // first.
  EXPECT_THAT(c.api->calls, ElementsAre("update_pull_request(team/app, 7, b)", "add_labels(team/app, 7, [x])",
                                        "get_username()", "assign_pull_request(team/app, 7, [me])"));
}

}  // namespace
}  // namespace rirorer::workflow
