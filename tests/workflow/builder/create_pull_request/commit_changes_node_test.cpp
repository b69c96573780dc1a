// The commit step on real repositories with bare origins.
#include "workflow/builder/create_pull_request/commit_changes_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "utils/constants.hpp"

namespace rirorer::workflow::builder {
namespace {

using ::testing::ElementsAre;
using data::RepoPullRequestState;
using node_action::testing::RealProjects;
using state::GitPRState;

// One repository "team/api" on its work branch "fix-1".
struct OneRepository {
  RealProjects projects;
  OneRepository() {
    projects.add("team/api");
    // The work branch starts where `main` stands, so `main..HEAD` counts just the commits made on
    // `fix-1` after this point.
    projects.in("api", {"checkout", "-b", "fix-1"});
  }
  // Builds a fresh state on each call. The entry carries a branch name and nothing else, so a push
  // mark or a commit description found in an update was put there by the node; tests add the
  // ticket, the test error or an earlier description themselves.
  GitPRState state() const {
    GitPRState s;
    s.repos_pull_request = state::RepoPullRequestDict{{"team/api", RepoPullRequestState({.branch_name = "fix-1"})}};
    return s;
  }
  // `%B` is the whole message, subject and body, so an unexpected extra line from the node would
  // fail the comparison. The expected texts have no final newline, which relies on `in` giving
  // git's output without it.
  std::string last_message() const { return projects.in("api", {"log", "-1", "--format=%B"}); }
  // Splits the recursive listing of HEAD at its newlines. For "README.md\napp.py" the first
  // newline is at 9, so "README.md" is taken and the scan goes on at 10; no newline follows, so
  // the end becomes the size, 16, "app.py" is taken, and the next start of 17 ends the loop. An
  // empty listing gives an empty vector. What counts is what was committed, not what lies in the
  // checkout.
  std::vector<std::string> committed_files() const {
    std::vector<std::string> files;
    std::string out = projects.in("api", {"ls-tree", "-r", "--name-only", "HEAD"});
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      files.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return files;
  }
};

// Keeps an absent text apart from an empty one: both are errors that exist but have nothing to put
// into a message, and the table below has a row for each.
data::Error test_error(std::optional<std::string> text) {
  data::Error error;
  error.error = std::move(text);
  return error;
}

struct MessageCase {
  std::string name;
  // There are two levels of absence: no error at all here, or an error whose own text is absent.
  // The node has to fall back to the default subject for both.
  std::optional<data::Error> test_case_error;
  std::optional<std::string> ticket_url;  // absent: no ticket
  // Compared whole, so a row without a key in its message also checks that no key was appended.
  std::string message;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// `MessageCase`. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class DefaultCommitMessage : public ::testing::TestWithParam<MessageCase> {};

// The node gets no agent here, so the message has to come from the state alone: the test error
// gives the subject and the ticket's URL gives the key.
TEST_P(DefaultCommitMessage, TakesTheTestErrorAndTheTicketKey) {
  const MessageCase& c = GetParam();
  OneRepository repo;
  // Without an uncommitted file there would be nothing to commit, and `last_message` would return
  // the message of the commit `main` already had.
  repo.projects.write("api", "app.py", "print(1)\n");
  GitPRState state = repo.state();
  state.test_case_error = c.test_case_error;
  // An empty URL still makes a ticket; just an absent one skips this. `TicketWithoutUrl` depends
  // on that difference.
  if (c.ticket_url) state.ticket = data::TicketInput{.id = "1", .title = "t", .description = "d", .url = *c.ticket_url};
  CommitChangesNode(repo.projects.manager()).invoke(state);
  EXPECT_EQ(repo.last_message(), c.message);
}

const data::Error kLoginFails = test_error("login fails");

// The two parts of the message vary independently. A non-empty error text gives "fix: login
// fails", anything else the default subject; a key found in the URL adds " #ABC-123". The key
// counts at the end of the URL or before `?`, `#` or `/`, while "abc-123", "ABC123" and "ABC-123x"
// give none. The names become parts of test names, so GoogleTest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CommitChangesNode, DefaultCommitMessage,
    ::testing::Values(
        MessageCase{"NoTestErrorNoTicket", std::nullopt, std::nullopt, "Changes for requested updates"},
        MessageCase{"TestErrorText", kLoginFails, std::nullopt, "fix: login fails"},
        MessageCase{"EmptyTestErrorText", test_error(""), std::nullopt, "Changes for requested updates"},
        MessageCase{"AbsentTestErrorText", test_error(std::nullopt), std::nullopt, "Changes for requested updates"},
        MessageCase{"TicketKeyAtTheEnd", kLoginFails, "https://jira.example/browse/ABC-123", "fix: login fails #ABC-123"},
        MessageCase{"TicketKeyBeforeAQuery", std::nullopt, "https://j/browse/ABC-123?focusedId=1",
                    "Changes for requested updates #ABC-123"},
        MessageCase{"TicketKeyBeforeAFragment", std::nullopt, "https://j/browse/ABC-123#comment",
                    "Changes for requested updates #ABC-123"},
        MessageCase{"TicketKeyBeforeAPath", std::nullopt, "https://j/browse/ABC-123/details",
                    "Changes for requested updates #ABC-123"},
        MessageCase{"LowerCaseKey", std::nullopt, "https://j/browse/abc-123", "Changes for requested updates"},
        MessageCase{"KeyWithoutHyphen", std::nullopt, "https://j/browse/ABC123", "Changes for requested updates"},
        MessageCase{"KeyFollowedByALetter", std::nullopt, "https://j/browse/ABC-123x", "Changes for requested updates"},
        MessageCase{"TicketWithoutUrl", std::nullopt, "", "Changes for requested updates"}),
    [](const auto& info) { return info.param.name; });

// The agent's canned answer. `repo_name` has to equal the key used in the state, "team/api", for
// the message and description to reach that entry.
const char* kDescriptions =
    "<repos><repo><repo_name>team/api</repo_name><commit_message>Retry the login</commit_message>"
    "<description>Adds a retry.</description></repo></repos>";

// The ticket key goes into the commit but not into the kept description: git shows "Retry the
// login #AB-7", while the entry holds "Retry the login" as the agent wrote it.
TEST(CommitChangesNode, TheAgentWritesTheMessageOnceAndTheDescriptionIsKept) {
  OneRepository repo;
  repo.projects.write("api", "app.py", "print(1)\n");
  // Held by a shared pointer so that the test can still read the recorded calls after the
  // temporary node is gone.
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  agent->result.ai_result_changes.ai_response = kDescriptions;
  GitPRState state = repo.state();
  state.ticket = data::TicketInput{.id = "1", .title = "t", .description = "d", .url = "https://j/browse/AB-7"};
  const GitPRState update = CommitChangesNode(repo.projects.manager(), data::CommitStrategy::CREATE_NEW, agent).invoke(state);
  // An assertion rather than an expectation, because `calls[0]` below would be out of bounds on an
  // empty vector.
  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(agent->calls[0].prompt.name, "COMMIT_DESCRIPTION_INFO_PROMPT");
  // The agent is asked only for words. If it could edit files during this run, the commit might
  // hold changes its message does not describe.
  EXPECT_EQ(agent->calls[0].run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::DO_NOT_MODIFY);
  EXPECT_EQ(repo.last_message(), "Retry the login #AB-7");
  const RepoPullRequestState& entry = update.repos_pull_request->at("team/api");
  EXPECT_TRUE(entry.has_commit_to_push());
  EXPECT_EQ(entry.commit_description_info(), (data::CommitDescriptionInfo{"Retry the login", "Adds a retry."}));
  // `errors` is an optional inside an optional. The outer one being set means that the node wrote
  // the field, and the inner one being null means that it had no error to report; an unset outer
  // one would say nothing about either.
  ASSERT_TRUE(update.errors);
  EXPECT_EQ(*update.errors, std::nullopt) << "a clean call leaves errors null";
}

// The message is a nicety and the commit is not, so a failure of the agent costs just the wording.
// The reason has to survive in the log, at DEBUG.
TEST(CommitChangesNode, AFailingAgentMeansTheDefaultMessage) {
  OneRepository repo;
  repo.projects.write("api", "app.py", "print(1)\n");
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  agent->failure = "Failed to generate changes: out of credit";
  // Set up before the node runs and at TRACE, so that the DEBUG entry read below is let through.
  rirorer::testing::LogCapture log("rirorer.workflow.builder.create_pull_request", logging::TRACE);
  CommitChangesNode(repo.projects.manager(), data::CommitStrategy::CREATE_NEW, agent).invoke(repo.state());
  EXPECT_EQ(repo.last_message(), "Changes for requested updates");
  EXPECT_THAT(log.messages(logging::DEBUG),
              ElementsAre("AI commit description generation failed, using default message: Failed to generate changes: "
                          "out of credit"));
}

// git's arguments that make a commit under the identity.
std::vector<std::string> as(const std::string& name, const std::string& email, std::vector<std::string> args) {
  // git takes `-c` options before the subcommand, hence the identity goes first. `as("R", "r@x",
  // {"commit", "-m", "m"})` gives `-c user.name=R -c user.email=r@x commit -m m`. The two settings
  // supply both author and committer, unless `--author` replaces the author.
  std::vector<std::string> full = {"-c", "user.name=" + name, "-c", "user.email=" + email};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}
// Name and email come from the constants rather than literals, so these commits stay the worker's
// own if the identity is changed there.
const std::string kWorker(utils::RIRORER_AUTHOR);
const std::string kWorkerEmail(utils::RIRORER_EMAIL);

TEST(CommitChangesNode, AmendKeepsTheEarlierMessageAndNeverAsksTheAgent) {
  OneRepository repo;
  repo.projects.write("api", "app.py", "print(1)\n");
  repo.projects.in("api", {"add", "-A"});
  repo.projects.in("api", as(kWorker, kWorkerEmail, {"commit", "-m", "first answer"}));
  repo.projects.write("api", "app.py", "print(2)\n");
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  GitPRState state = repo.state();
  const data::CommitDescriptionInfo earlier{"first answer", "the first"};
  // Replaces the entry from `state()` with one that already has a description, as it would after
  // an earlier commit of the same branch.
  state.repos_pull_request = state::RepoPullRequestDict{
      {"team/api", RepoPullRequestState({.branch_name = "fix-1", .commit_description_info = earlier})}};
  // A ticket is present to show that amending does not add its key: the message stays "first
  // answer" and does not become "first answer #AB-7".
  state.ticket = data::TicketInput{.id = "1", .title = "t", .description = "d", .url = "https://j/browse/AB-7"};
  const GitPRState update = CommitChangesNode(repo.projects.manager(), data::CommitStrategy::AMEND, agent).invoke(state);
  EXPECT_TRUE(agent->calls.empty());
  EXPECT_EQ(repo.last_message(), "first answer");
  // The count and the content belong together: one commit ahead of `main` that holds "print(2)"
  // means the change was folded in. A count of 2 would mean a commit on top, and "print(1)" that
  // the change was left out.
  EXPECT_EQ(repo.projects.in("api", {"rev-list", "--count", "main..HEAD"}), "1");
  EXPECT_EQ(repo.projects.in("api", {"show", "HEAD:app.py"}), "print(2)");
  EXPECT_EQ(update.repos_pull_request->at("team/api").commit_description_info(), earlier);
}

// Under AMEND the step folds the changes into the branch's last commit only
// where that commit is the worker's own; on anyone else's it warns, naming
// the commit and its author, and commits on top as CREATE_NEW does, with
// the agent's message. Each row leaves "fix-1" ending in the commit it names.
struct AmendRuleCase {
  std::string name;
  // Runs after the worker's "first answer" is committed and before the new change is written. It
  // has to leave `fix-1` checked out with everything committed; a callback that does nothing
  // leaves "first answer" as the last commit.
  std::function<void(const RealProjects&)> last_commit;
  bool amended;
  // Written as git shows it, "Name <email>". It is the commit's author, even where the committer
  // is what stops the amend.
  std::string author;    // the warning's, where it is not amended
  bool rebased = false;  // the warning tells of the worker's rebase
};
void PrintTo(const AmendRuleCase& c, std::ostream* os) { *os << c.name; }

class AmendRule : public ::testing::TestWithParam<AmendRuleCase> {};

// Each row goes through the same steps: the worker's commit, the row's own last commit, a new
// change, then the node under AMEND. In every row the new content has to end up in HEAD and be
// marked for push; the rows differ in whether the last commit was replaced or built upon.
TEST_P(AmendRule, FoldsChangesOnlyIntoTheWorkersOwnCommit) {
  const AmendRuleCase& c = GetParam();
  OneRepository repo;
  repo.projects.write("api", "app.py", "print(1)\n");
  repo.projects.in("api", {"add", "-A"});
  repo.projects.in("api", as(kWorker, kWorkerEmail, {"commit", "-m", "first answer"}));
  c.last_commit(repo.projects);
  // Taken before the node runs, because amending gives HEAD a new id. The full id still names the
  // old commit afterwards, so its parent can be looked up below.
  const std::string last = repo.projects.in("api", {"rev-parse", "HEAD"});
  // The warnings name the commit by git's short id, so the expected text needs that form.
  const std::string last_short = repo.projects.in("api", {"rev-parse", "--short", "HEAD"});
  const std::string commits_before = repo.projects.in("api", {"rev-list", "--count", "main..HEAD"});
  repo.projects.write("api", "app.py", "print(2)\n");
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  // The answer is ready in every row, so an empty call list shows that the node chose not to ask.
  agent->result.ai_result_changes.ai_response = kDescriptions;
  GitPRState state = repo.state();
  state.ticket = data::TicketInput{.id = "1", .title = "t", .description = "d", .url = "https://j/browse/AB-7"};
  rirorer::testing::LogCapture log("rirorer.workflow.builder.create_pull_request", logging::TRACE);

  const GitPRState update =
      CommitChangesNode(repo.projects.manager(), data::CommitStrategy::AMEND, agent).invoke(state);

  EXPECT_TRUE(update.repos_pull_request->at("team/api").has_commit_to_push());
  EXPECT_EQ(repo.projects.in("api", {"show", "HEAD:app.py"}), "print(2)");
  const std::vector<std::string> warnings = log.messages(logging::WARN_UI);
  if (c.amended) {
    EXPECT_EQ(repo.projects.in("api", {"rev-list", "--count", "main..HEAD"}), commits_before);
    // Together with the unchanged count this shows a replacement in place: the new HEAD has the
    // parent that the old one had.
    EXPECT_EQ(repo.projects.in("api", {"rev-parse", "HEAD^"}), repo.projects.in("api", {"rev-parse", last + "^"}));
    EXPECT_TRUE(agent->calls.empty());
    EXPECT_THAT(warnings, ::testing::IsEmpty());
    return;
  }
  // Here the parent of HEAD is the old commit itself, with the same id, so neither its content,
  // its message nor its author was rewritten.
  EXPECT_EQ(repo.projects.in("api", {"rev-parse", "HEAD^"}), last) << "the last commit stays as it was";
  // Author, committer and subject in one line. The new commit has to carry the worker's identity
  // in both roles whoever made the commit below it, and the agent's message with the ticket key.
  EXPECT_EQ(repo.projects.in("api", {"log", "-1", "--format=%an <%ae>|%cn <%ce>|%s"}),
            kWorker + " <" + kWorkerEmail + ">|" + kWorker + " <" + kWorkerEmail + ">|Retry the login #AB-7");
  EXPECT_EQ(agent->calls.size(), 1u);
  if (c.rebased) {
    EXPECT_THAT(warnings, ElementsAre("Not amending the last commit of team/api on fix-1: the worker rebased the "
                                      "branch onto main, which wrote the commit of " +
                                      c.author + " anew as " + last_short +
                                      " (their authorship kept, a new id); it gets the worker's commit on top"));
    return;
  }
  EXPECT_THAT(warnings, ElementsAre("Not amending the last commit of team/api on fix-1: " + last_short + " by " +
                                    c.author +
                                    " is not the worker's own; it stays as it is, and the changes go into a new "
                                    "commit on top"));
}

INSTANTIATE_TEST_SUITE_P(
    CommitChangesNode, AmendRule,
    ::testing::Values(
        AmendRuleCase{"TheWorkersOwnCommitIsAmended", [](const RealProjects&) {}, true, ""},
        AmendRuleCase{"AReviewersCommitStays",
                      [](const RealProjects& p) {
                        // A separate file keeps this commit apart from `app.py`, which the node's
                        // change touches afterwards.
                        p.write("api", "notes.md", "totals\n");
                        p.in("api", {"add", "-A"});
                        p.in("api", as("Reviewer", "reviewer@example.invalid", {"commit", "-m", "Reviewer: note"}));
                      },
                      false, "Reviewer <reviewer@example.invalid>"},
        // What the worker's rebase onto the base makes of a reviewer's commit.
        AmendRuleCase{"AReviewersCommitCommittedAgainByTheWorkerStays",
                      [](const RealProjects& p) {
                        p.write("api", "notes.md", "totals\n");
                        p.in("api", {"add", "-A"});
                        // `--author` replaces just the author, so the reviewer wrote this commit
                        // and the worker committed it. That pairing selects the warning about the
                        // rebase.
                        p.in("api", as(kWorker, kWorkerEmail,
                                       {"commit", "--author=Reviewer <reviewer@example.invalid>", "-m", "Reviewer: note"}));
                      },
                      false, "Reviewer <reviewer@example.invalid>", true},
        AmendRuleCase{"TheWorkersCommitCommittedAgainByAReviewerStays",
                      [](const RealProjects& p) {
                        // With nothing staged this rewrites only the message and the committer:
                        // `--amend` keeps the worker as author. The commit is no longer the
                        // worker's own, yet the warning names its author, so the expected text
                        // holds the worker's name.
                        p.in("api", as("Reviewer", "reviewer@example.invalid",
                                       {"commit", "--amend", "-m", "first answer, reworded"}));
                      },
                      false, kWorker + " <" + kWorkerEmail + ">"},
        AmendRuleCase{"TheWorkersNameWithAnotherEmailStays",
                      [](const RealProjects& p) {
                        p.write("api", "notes.md", "totals\n");
                        p.in("api", {"add", "-A"});
                        // The name alone is not enough; the email has to match too.
                        p.in("api", as(kWorker, "someone@example.invalid", {"commit", "-m", "same name"}));
                      },
                      false, kWorker + " <someone@example.invalid>"},
        AmendRuleCase{"AMergeMadeByHandUnderTheWorkersNameStays",
                      [](const RealProjects& p) {
                        // `side` starts from `main`, which lacks "first answer", so the two
                        // branches diverge and the merge gets two parents. Author and committer
                        // are both the worker, so the identity check alone would let this commit
                        // be amended; being a merge is what has to stop it.
                        p.in("api", {"checkout", "-q", "-b", "side", "main"});
                        p.write("api", "side.md", "side\n");
                        p.in("api", {"add", "-A"});
                        p.in("api", as(kWorker, kWorkerEmail, {"commit", "-m", "side"}));
                        // The node has to find `fix-1` checked out, and the merge commit has to
                        // become its last one.
                        p.in("api", {"checkout", "-q", "fix-1"});
                        p.in("api", as(kWorker, kWorkerEmail, {"merge", "-q", "--no-ff", "side", "-m", "Merge side"}));
                      },
                      false, kWorker + " <" + kWorkerEmail + ">"}),
    [](const auto& info) { return info.param.name; });

TEST(CommitChangesNode, TheAgentFoldersNeverEnterACommit) {
  OneRepository repo;
  // The two agent folders are held back by name wherever the work directory is. `downloads` is
  // also the name of an entry in the work directory, but that directory is elsewhere here, so the
  // customer's folder of that name has to be committed.
  for (const char* file : {"app.py", ".pelverin/progress.json", "pelverin/run.sh", "downloads/customer.txt"})
    repo.projects.write("api", file, "x\n");
  CommitChangesNode(repo.projects.manager()).invoke(repo.state());
  EXPECT_THAT(repo.committed_files(), ElementsAre("README.md", "app.py", "downloads/customer.txt"))
      << "the work directory lies outside the repository: its entry names mean nothing here";
}

// The counterpart of the test above: the same `downloads` name is now the worker's and stays out.
// Names with a varying tail, such as `.pelverin_state.AbC123`, stand beside the plain ones because
// both forms have to be caught.
TEST(CommitChangesNode, TheWorkersOwnFilesStayOutWhenTheWorkDirectoryIsTheCheckout) {
  OneRepository repo;
  for (const char* file :
       {"app.py", ".pelverin/progress.json", "pelverin/run.sh", ".ssh/id_rsa", ".env.pelverin",
        "temp_2026-01-01-00-00-00-000_0a1b2c3d/test_values.json", "application_logs/app.log", "ai_logs/a.jsonl",
        "downloads/shot.png", "project_info.json", "all_test_cases.yaml", ".pelverin_state", ".pelverin_state.AbC123",
        ".pelverin_branches", ".pelverin_branches.AbC123", "rirorer-logs/run.log"})
    repo.projects.write("api", file, "secret\n");
  // Passing the checkout as the work directory is what turns the worker's entry names into
  // exclusions.
  CommitChangesNode(repo.projects.manager(repo.projects.dir("api"))).invoke(repo.state());
  EXPECT_THAT(repo.committed_files(), ElementsAre("README.md", "app.py"));
}

TEST(CommitChangesNode, ExcludesTheWorkersEntriesOnlyInsideTheRepository) {
  // The first argument is the work directory, the second the repository. "/w" lies above "/w/api",
  // so just the two agent folders remain.
  EXPECT_THAT(stage_exclude_patterns("/w", "/w/api"), ElementsAre(".pelverin", "pelverin"));
  // "/w/api/run" lies inside "/w/api", so the worker's entries are added with their path from the
  // repository root, as in "run/.ssh". Without the prefix they would hold back customer files of
  // the same name elsewhere.
  const std::vector<std::string> nested = stage_exclude_patterns("/w/api/run", "/w/api");
  // Checks the start of the list by content; the size of 16 below covers the rest by number, so
  // adding or removing a pattern has to be matched there.
  EXPECT_THAT(std::vector<std::string>(nested.begin(), nested.begin() + 4),
              ElementsAre(".pelverin", "pelverin", "run/.pelverin", "run/.ssh"));
  EXPECT_EQ(nested.size(), 16u);
}

// "team/api" and "team/web", each on "fix-1" with a new file, committed or not.
void two_repositories_with_a_change(RealProjects& projects, bool committed) {
  for (const char* name : {"api", "web"}) {
    projects.add(std::string("team/") + name);
    projects.in(name, {"checkout", "-b", "fix-1"});
    projects.write(name, "app.py", "print(1)\n");
    // Stopping here leaves `app.py` uncommitted, which is work for the commit step. Going on gives
    // a clean checkout whose branch is one commit ahead of `main`.
    if (!committed) continue;
    projects.in(name, {"add", "-A"});
    projects.in(name, {"commit", "-m", "earlier"});
  }
}

TEST(CommitChangesNode, ARefusedCommitIsRecordedUnderItsRepositoryOnly) {
  RealProjects projects;
  two_repositories_with_a_change(projects, false);
  // A held branch lock: git refuses to move the branch.
  projects.git.dir().write("work/api/.git/refs/heads/fix-1.lock", "");
  GitPRState state;
  state.repos_pull_request =
      state::RepoPullRequestDict{{"team/api", RepoPullRequestState({.branch_name = "fix-1"})},
                                 {"team/web", RepoPullRequestState({.branch_name = "fix-1"})}};
  // One node serves both calls, so the second also shows that no error is carried over inside it.
  CommitChangesNode node(projects.manager());
  const GitPRState refused = node.invoke(state);
  // The first operand checks that the node wrote the field, the second that it holds errors; both
  // are needed before the double dereference below.
  ASSERT_TRUE(refused.errors && *refused.errors);
  EXPECT_EQ((*refused.errors)->names(), std::vector<std::string>{"team/api"});
  EXPECT_FALSE((*refused.errors)->at("team/api").empty());
  // The refused repository's entry comes back exactly as it went in, without a push mark, so a
  // later call can try again.
  EXPECT_EQ(refused.repos_pull_request->at("team/api"), state.repos_pull_request->at("team/api"));
  // "team/api" stands first in the dict, so this shows that its failure does not keep the others
  // from being committed.
  EXPECT_TRUE(refused.repos_pull_request->at("team/web").has_commit_to_push());

  std::filesystem::remove(projects.git.dir().path() / "work/api/.git/refs/heads/fix-1.lock");
  // Carries the result of the first call into the second: "team/web" is already marked, "team/api"
  // is not.
  state.repos_pull_request = refused.repos_pull_request;
  const GitPRState repaired = node.invoke(state);
  ASSERT_TRUE(repaired.errors);
  // An explicit null, which clears the error of the earlier call; an unset field would not say
  // that it is over.
  EXPECT_EQ(*repaired.errors, std::nullopt);
  EXPECT_TRUE(repaired.repos_pull_request->at("team/api").has_commit_to_push());
  EXPECT_TRUE(repaired.repos_pull_request->at("team/web").has_commit_to_push()) << "committed before, still to push";
}

// The customer's code can leave a `.gitmodules` that git rejects, which
// stops every listing of the changes: that is no "no change", so the step
// fails naming git's reason and commits nothing.
TEST(CommitChangesNode, ChangesGitCannotListFailTheStepNamingGitsReason) {
  OneRepository repo;
  const std::string head = repo.projects.in("api", {"rev-parse", "HEAD"});
  // Mode 160000 marks a submodule link. This puts `lib` straight into the index, pointing at the
  // current commit, so no second repository has to be cloned.
  repo.projects.in("api", {"update-index", "--add", "--cacheinfo", "160000," + head + ",lib"});
  repo.projects.write("api", ".gitmodules", "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n");
  repo.projects.in("api", {"add", ".gitmodules"});
  repo.projects.in("api", {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "lib"});
  // Only this uncommitted version has the `update` command that git refuses; the committed one
  // above is valid, so the setup itself goes through.
  repo.projects.write("api", ".gitmodules", "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n\tupdate = !false\n");
  repo.projects.write("api", "app.py", "print(1)\n");
  // Read after the setup commit, so an equal HEAD at the end means that the node added nothing.
  const std::string before = repo.projects.in("api", {"rev-parse", "HEAD"});

  // Checks the type and both halves of the message: which repository failed, and git's own reason.
  EXPECT_THAT([&] { CommitChangesNode(repo.projects.manager()).invoke(repo.state()); },
              ::testing::ThrowsMessage<core::RuntimeError>(
                  ::testing::AllOf(::testing::HasSubstr("Cannot list the changes of team/api"),
                                   ::testing::HasSubstr("invalid value for 'submodule.lib.update'"))));
  EXPECT_EQ(repo.projects.in("api", {"rev-parse", "HEAD"}), before);
}

TEST(CommitChangesNode, ABranchAheadWithoutChangesIsMarkedForPush) {
  RealProjects projects;
  two_repositories_with_a_change(projects, true);
  GitPRState state;
  // Both checkouts are one commit ahead with nothing uncommitted. The entries differ only in the
  // branch name, so that is what decides which one is marked.
  state.repos_pull_request = state::RepoPullRequestDict{
      {"team/api", RepoPullRequestState({.branch_name = "fix-1"})}, {"team/web", RepoPullRequestState()}};
  rirorer::testing::LogCapture log("rirorer.workflow.builder.create_pull_request", logging::TRACE);
  const GitPRState update = CommitChangesNode(projects.manager()).invoke(state);
  EXPECT_TRUE(update.repos_pull_request->at("team/api").has_commit_to_push());
  EXPECT_EQ(update.repos_pull_request->at("team/web"), RepoPullRequestState()) << "no branch: not asked";
  // The exact sequence matters: each repository is first asked for uncommitted changes, and the
  // look at commits ahead follows only on the answer False, for an entry with a branch.
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Processing repositories for changes and commits", "Repository team/api has changes: False",
                          "No uncommitted changes for team/api, but branch has commits ahead of base - marking for push",
                          "Repository team/web has changes: False", "No changes for team/web, skipping"));
}

}  // namespace
}  // namespace rirorer::workflow::builder
