// Work-tree preservation over real repositories: uncommitted work stashed
// around a rebase onto a moved main and put back, conflicts handed to a
// coding agent that edits the files, aborts that leave a clean tree.
#include "workflow/node_action/repo/worktree_preservation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using testing::RealProjects;

// The temporary stream is destroyed at the end of the statement, so the content is on disk before
// the next git command reads it. Existing content is replaced, and an empty string still creates
// the file.
void write_file(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

constexpr const char* kWorktreePreservationLogger = "rirorer.workflow.node_action.repo.worktree_preservation";

// The paths a conflict prompt lists, one "  - <path>" line each.
std::vector<std::string> listed_files(const data::Prompt& prompt) {
  std::vector<std::string> files;
  // The prefix is four characters long, so "  - src/a.py" yields "src/a.py". Lines without it are
  // prose and are passed over.
  for (const std::string& line : core::splitlines(prompt.content))
    if (line.rfind("  - ", 0) == 0) files.push_back(line.substr(4));
  return files;
}

// An agent that replaces every listed file of `repo_dir` with `resolution`.
std::shared_ptr<FakeRirorerAgent> resolving_agent(const std::string& repo_dir, const std::string& resolution) {
  auto agent = std::make_shared<FakeRirorerAgent>();
  // The strings are captured by value because the hook outlives this function. It only writes
  // files: staging them and continuing the rebase is left to the code under test.
  agent->on_run = [repo_dir, resolution](const data::Prompt& prompt) {
    for (const std::string& file : listed_files(prompt)) write_file(repo_dir + "/" + file, resolution);
  };
  return agent;
}

// A repository "app" on the work branch "work" with one local commit per
// entry of `work_commits` (each rewriting shared.txt), main moved on the
// origin by a commit that rewrites shared.txt with `main_content`.
struct Diverged {
  RealProjects projects;
  std::shared_ptr<RepoManager> repo;

  // Both sides start from one pushed base commit and rewrite the same file, so each work commit
  // that is replayed can conflict with main. With no work commits the branch is merely behind, and
  // the rebase itself cannot conflict.
  Diverged(const std::vector<std::string>& work_commits, const std::string& main_content) {
    projects.add("app");
    projects.write("app", "shared.txt", "base\n");
    projects.in("app", {"add", "shared.txt"});
    projects.in("app", {"commit", "-m", "base"});
    // The base has to reach the origin before the branches part; otherwise main would not share
    // this commit with "work".
    projects.in("app", {"push", "origin", "HEAD:main"});
    projects.in("app", {"checkout", "-b", "work"});
    for (const std::string& content : work_commits) {
      projects.write("app", "shared.txt", content);
      // The -a flag picks up the rewrite without a separate add, because shared.txt is already
      // tracked.
      projects.in("app", {"commit", "-am", "work: " + content});
    }
    // Main moves on the origin only after the work commits exist, so the work branch does not
    // contain the new commit.
    projects.push_to_origin("app", "main", "shared.txt", main_content);
    repo = projects.manager()->get_repo("app");
  }
  std::string dir() const { return projects.dir("app"); }
  // Uncommitted work: a change to a tracked file and a new file.
  void leave_uncommitted_work() const {
    // Neither file is shared.txt, so putting this work back does not collide with the commit on
    // main.
    projects.write("app", "README.md", "hello\nlocal edit\n");
    projects.write("app", "notes.txt", "untracked notes\n");
  }
  // Git keeps one of these two folders, depending on the rebase backend, for as long as a rebase
  // is unfinished.
  bool rebase_in_progress() const {
    return std::filesystem::exists(dir() + "/.git/rebase-merge") || std::filesystem::exists(dir() + "/.git/rebase-apply");
  }
};

TEST(WorktreePreservation, KeepsUncommittedAndUntrackedWorkAcrossARebaseOntoAMovedMain) {
  Diverged app({}, "main moved\n");
  app.leave_uncommitted_work();
  auto agent = std::make_shared<FakeRirorerAgent>();
  RebaseOntoMainNode node(app.projects.manager(), agent);
  // Listens on the parent name, unlike the other tests, to take in the node's messages along with
  // those of the preservation code.
  LogCapture log("rirorer.workflow.node_action.repo");
  FixTaskState state;
  state.repos_pull_request = state::RepoPullRequestDict{{"app", data::RepoPullRequestState({.branch_name = "work"})}};

  EXPECT_EQ(graph::keys_present(node.invoke(state)), std::vector<std::string>{});

  // The branch has no commits of its own, so after the rebase it must point at exactly the commit
  // main points at.
  EXPECT_EQ(app.projects.in("app", {"rev-parse", "HEAD"}),
            app.projects.in("app", {"rev-parse", "origin/main"}));
  EXPECT_EQ(app.projects.read("app", "shared.txt"), "main moved\n");
  EXPECT_EQ(app.projects.read("app", "README.md"), "hello\nlocal edit\n");
  EXPECT_EQ(app.projects.read("app", "notes.txt"), "untracked notes\n");
  // An empty list shows the stash was consumed, not merely applied with its entry left behind.
  EXPECT_EQ(app.projects.in("app", {"stash", "list"}), "");
  EXPECT_TRUE(agent->calls.empty());
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              AllOf(::testing::Contains("Stashed uncommitted changes for app"),
                    ::testing::Contains("Restoring stashed changes for app."),
                    ::testing::Contains("Rebase of app completed.")));
}

// The uncommitted work touches other files, so the agent is needed once, for the rebase conflict,
// and not again when the stash is put back.
TEST(WorktreePreservation, AConflictFixedByTheAgentCompletesTheRebase) {
  Diverged app({"work side\n"}, "main side\n");
  app.leave_uncommitted_work();
  auto agent = resolving_agent(app.dir(), "both sides\n");
  WorktreePreservation preservation(agent);

  EXPECT_TRUE(preservation.run_rebase_with_stash("app", *app.repo, [&] { return app.repo->rebase_onto_main(); },
                                                 "Rebase onto Remote Branch"));

  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(agent->calls[0].prompt.name, "FIX_REBASE_CONFLICTS");
  EXPECT_EQ(agent->calls[0].prompt.category, data::PromptCategory::PELVERIN_FIX_WORKFLOW);
  EXPECT_THAT(agent->calls[0].prompt.content, HasSubstr("Rebase onto Remote Branch"));
  // Only the conflicted file is offered to the agent; the stashed README.md and notes.txt must not
  // appear.
  EXPECT_EQ(listed_files(agent->calls[0].prompt), std::vector<std::string>{"shared.txt"});
  EXPECT_FALSE(app.rebase_in_progress());
  // The parent of HEAD is main's tip, so the single work commit was replayed on top of it and not
  // dropped or merged.
  EXPECT_EQ(app.projects.in("app", {"rev-parse", "HEAD~1"}), app.projects.in("app", {"rev-parse", "origin/main"}));
  EXPECT_EQ(app.projects.read("app", "shared.txt"), "both sides\n");
  EXPECT_EQ(app.projects.read("app", "notes.txt"), "untracked notes\n");
}

TEST(WorktreePreservation, AConflictTheAgentCannotFixIsAbortedOnACleanTreeAndTheStashComesBack) {
  // The second local commit conflicts again once the first is continued.
  Diverged app({"work one\n", "work two\n"}, "main side\n");
  app.leave_uncommitted_work();
  // Remembered so that the abort can be shown to restore the very same commit, not just similar
  // content.
  const std::string before = app.projects.in("app", {"rev-parse", "HEAD"});
  auto agent = std::make_shared<FakeRirorerAgent>();  // edits nothing
  LogCapture log(kWorktreePreservationLogger);

  EXPECT_FALSE(WorktreePreservation(agent).run_rebase_with_stash(
      "app", *app.repo, [&] { return app.repo->rebase_onto_main(); }, "Rebase onto Remote Branch"));

  EXPECT_FALSE(app.rebase_in_progress());
  EXPECT_EQ(app.projects.in("app", {"rev-parse", "HEAD"}), before);
  EXPECT_EQ(app.projects.in("app", {"branch", "--show-current"}), "work");
  // The content of the second work commit, which shows that both local commits survived the
  // aborted rebase.
  EXPECT_EQ(app.projects.read("app", "shared.txt"), "work two\n");
  EXPECT_EQ(app.projects.read("app", "README.md"), "hello\nlocal edit\n");
  EXPECT_EQ(app.projects.read("app", "notes.txt"), "untracked notes\n");
  EXPECT_EQ(app.projects.in("app", {"stash", "list"}), "");
  // ElementsAre demands these two errors and no others, in this order: the failed continue is
  // reported first, then the decision to abort.
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre(::testing::StartsWith("Failed to continue rebase for app at step 1: "),
                          "Failed to resolve rebase conflicts for app. Aborting rebase."));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), ::testing::Contains("Conflict resolution result for app: failure"));
}

// Here the rebase succeeds and the conflict arises only when the stash is put back, so the agent
// is called for a different source of conflict.
TEST(WorktreePreservation, AStashPopConflictIsResolvedAndItsEntryDropped) {
  Diverged app({}, "main side\n");
  app.projects.write("app", "shared.txt", "local edit\n");  // conflicts with main's change once popped
  // Differs from both the local edit and main's text, so finding it in the file proves that the
  // agent's version was kept.
  auto agent = resolving_agent(app.dir(), "merged edit\n");
  LogCapture log(kWorktreePreservationLogger);

  EXPECT_TRUE(WorktreePreservation(agent).run_rebase_with_stash(
      "app", *app.repo, [&] { return app.repo->rebase_onto_main(); }, "Rebase onto Remote Branch"));

  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_THAT(agent->calls[0].prompt.content, HasSubstr(STASH_POP_CONFLICT_SOURCE));
  EXPECT_EQ(app.projects.read("app", "shared.txt"), "merged edit\n");
  EXPECT_THAT(app.projects.read("app", "shared.txt"), Not(HasSubstr("<<<<<<<")));
  // Git keeps a stash entry when popping it conflicts, so an empty list here means the entry was
  // dropped explicitly after the resolution.
  EXPECT_EQ(app.projects.in("app", {"stash", "list"}), "");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              AllOf(::testing::Contains("Dropping consumed stash for app..."),
                    ::testing::Contains("Stash conflicts resolved for app on attempt 1.")));
}

// Unlike an unresolved rebase conflict, which returns false, this failure is thrown to the caller
// once the attempts are used up.
TEST(WorktreePreservation, ThreeFailedStashResolutionsPassTheLastFailureOn) {
  Diverged app({}, "main side\n");
  app.projects.write("app", "shared.txt", "local edit\n");
  auto agent = std::make_shared<FakeRirorerAgent>();
  agent->failure = "agent unavailable";
  LogCapture log(kWorktreePreservationLogger);

  // The rebase has already finished at this point; what throws is the attempt to put the local
  // edit back.
  EXPECT_THROW(WorktreePreservation(agent).run_rebase_with_stash(
                   "app", *app.repo, [&] { return app.repo->rebase_onto_main(); }, "Rebase onto Remote Branch"),
               core::Error);

  EXPECT_EQ(agent->calls.size(), 3u);
  // Other errors may be logged along the way, so only the attempt lines are picked out before
  // their order and numbering are compared.
  std::vector<std::string> attempts;
  for (const std::string& line : log.messages(logging::ERROR_UI))
    if (line.rfind("Stash conflict resolution failed", 0) == 0) attempts.push_back(line);
  EXPECT_THAT(attempts, ElementsAre("Stash conflict resolution failed for app (attempt 1/3): agent unavailable",
                                    "Stash conflict resolution failed for app (attempt 2/3): agent unavailable",
                                    "Stash conflict resolution failed for app (attempt 3/3): agent unavailable"));
  // The stash still holds the user's edit after the failure, so the work can be recovered by hand.
  EXPECT_NE(app.projects.in("app", {"stash", "list"}), "") << "the entry stays";
}

// A rebase must not start over unsaved work, while a plain operation is allowed to go ahead
// without a stash.
TEST(WorktreePreservation, StashingThatFailsSkipsTheRebaseButNotAPlainOperation) {
  Diverged app({}, "main side\n");
  app.leave_uncommitted_work();
  // Git takes this file as a sign that another process is changing the index, and refuses to write
  // to it.
  write_file(app.dir() + "/.git/index.lock", "");  // git refuses to stash
  WorktreePreservation preservation(std::make_shared<FakeRirorerAgent>());
  LogCapture log(kWorktreePreservationLogger);

  bool rebased = false;
  // The operation would return true if it ran, so the false result and the untouched flag together
  // show it was skipped.
  EXPECT_FALSE(preservation.run_rebase_with_stash(
      "app", *app.repo, [&] { return rebased = true; }, "Rebase onto Remote Branch"));
  EXPECT_FALSE(rebased);
  bool ran = false;
  preservation.run_with_stash("app", *app.repo, [&] { ran = true; }, "checkout branch work");
  EXPECT_TRUE(ran);

  const std::vector<std::string> errors = log.messages(logging::ERROR_UI);
  // Fatal because both entries are indexed below; the rebase's error comes first and the plain
  // operation's second.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], AllOf(::testing::StartsWith("Failed to stash changes for app: "),
                               ::testing::EndsWith(". Skipping rebase.")));
  EXPECT_THAT(errors[1], ::testing::EndsWith(". Continuing without stash."));
  // Nothing was stashed, so a restore would be wrong: it could pop an unrelated older entry.
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Not(::testing::Contains(HasSubstr("Restoring stashed changes"))));
}

// A repository whose `git rebase --abort` fails.
class AbortRefusingRepo : public RepoManager {
 public:
  using RepoManager::RepoManager;
  // Replaces the abort alone; the rebase and the other git operations still run against the real
  // repository.
  void abort_rebase() override { throw core::RuntimeError("rebase --abort refused"); }
};

TEST(WorktreePreservation, AFailedAbortFallsBackToAHardResetOntoMain) {
  Diverged app({"work one\n", "work two\n"}, "main side\n");
  const auto& base = *app.repo;
  // Built from the fields of the existing manager, so both objects work on the same folder and
  // `app` can be used to inspect the result.
  AbortRefusingRepo repo(base.git_service_provider, base.git_api_service, base.repo_name, base.main_branch,
                         base.repo_local_dir);
  LogCapture log(kWorktreePreservationLogger);

  // The agent edits nothing, so the conflict stays and an abort is attempted. The result is false
  // even though the reset succeeds, since the rebase was not completed.
  EXPECT_FALSE(WorktreePreservation(std::make_shared<FakeRirorerAgent>())
                   .run_rebase_with_stash("app", repo, [&] { return repo.rebase_onto_main(); }, "Rebase onto Remote Branch"));

  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ::testing::Contains("git rebase --abort failed for app: rebase --abort refused. Falling back to hard reset."));
  EXPECT_THAT(log.messages(logging::WARN_UI), ::testing::Contains("Performing hard reset to main for app."));
  // The reset leaves main's text here, not "work two": the fallback ends on main's content, where
  // a working abort returns to the work branch's own.
  EXPECT_EQ(app.projects.read("app", "shared.txt"), "main side\n");
  EXPECT_EQ(app.projects.in("app", {"status", "--porcelain"}), "");
}

// The resolving agent finds its files by this line format, so a change to it would leave that
// agent with nothing to edit.
TEST(WorktreePreservation, ThePromptListsEachFileOnItsOwnLine) {
  const data::Prompt prompt = build_fix_rebase_conflicts_prompt({"src/a.py", "b.txt"}, "Rebase onto origin/feature");
  EXPECT_THAT(prompt.content, AllOf(HasSubstr("Rebase onto origin/feature"), HasSubstr("  - src/a.py\n  - b.txt")));
  EXPECT_THAT(prompt.content, HasSubstr("conflict marker"));
  // With no files there must be no bullet line at all, not even one with an empty path.
  EXPECT_EQ(listed_files(build_fix_rebase_conflicts_prompt({}, "x")), std::vector<std::string>{});
}

}  // namespace
}  // namespace rirorer::workflow::node_action
