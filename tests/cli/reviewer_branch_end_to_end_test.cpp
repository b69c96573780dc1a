// What the worker does to a pull request's branch that a reviewer changed
// since the first run, through the real program: the demo's task runs to its
// pull request, the reviewer works on its branch and `main` moves on, and
// the platform asks for an update, which a new process takes in the clone
// the first run left. The follow-up's tests fail until the stand-in agent
// writes the demo's fix again. The origin is the real bare repository; `gh`
// is the operator's, logged in, and knows the pull request.
//
//   row                                    the branch on the host afterwards     the follow-up's warning
//   the reviewer merged main into the      the merge as they pushed it, the      names the merge, which
//     branch (the merge brings the           worker's commit on top                stays as it is
//     fault back)
//   a reviewer's commit (bringing the      main, then the branch's commits       says that the worker
//     fault back), then main moves on        rebased onto it, the reviewer's       rebased the branch onto
//                                            last, the worker's new one on top     main, which wrote the
//                                                                                  reviewer's commit anew
//
// And a repository of its own inside the checkout, the worker's clone or the
// operator's: the commit leaves it out, named, and the task goes on.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_origin.hpp"
#include "cli/demo_run.hpp"
#include "cli/shared_branch.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/support/chat/demo_fix_script.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace reviewer_branch {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using ::testing::Not;

class ReviewerBranch : public testing_support::SharedBranchTest {
 protected:
  // A maintainer's commit on the origin's `main`, from a clone of theirs;
  // the commit's id.
  std::string main_moves_on(const fs::path& origin) {
    const fs::path maintainers = env_.home() / "maintainer";
    git(env_.home(), {"clone", "-q", "-b", "main", origin.string(), maintainers.string()});
    std::ofstream(maintainers / "CONTRIBUTING.md") << "Say what you change.\n";
    git(maintainers, {"add", "-A"});
    git(maintainers, {"-c", "user.name=Maintainer", "-c", "user.email=maintainer@example.invalid", "commit", "-q",
                      "-m", "Maintainer: CONTRIBUTING.md"});
    git(maintainers, {"push", "-q", "origin", "HEAD:main"});
    return line(git(maintainers, {"rev-parse", "HEAD"}));
  }

  // The reviewer merges the origin's `main` into the branch by hand, taking
  // `app_text` as app.py in the merge, and pushes; the merge's id.
  std::string reviewer_merges_main(const fs::path& origin, const std::string& branch, const std::string& app_text) {
    const fs::path clone = reviewers_clone();
    git(env_.home(), {"clone", "-q", "-b", branch, origin.string(), clone.string()});
    const std::vector<std::string> as_reviewer = {"-c", "user.name=Reviewer", "-c",
                                                  std::string("user.email=") + kReviewerEmail};
    std::vector<std::string> merge = as_reviewer;
    merge.insert(merge.end(), {"merge", "-q", "--no-ff", "--no-commit", "origin/main"});
    git(clone, merge);
    std::ofstream(clone / "app.py") << app_text;
    git(clone, {"add", "-A"});
    std::vector<std::string> commit = as_reviewer;
    commit.insert(commit.end(), {"commit", "-q", "-m", "Merge main into the branch"});
    git(clone, commit);
    git(clone, {"push", "-q", "origin", "HEAD:" + branch});
    return line(git(clone, {"rev-parse", "HEAD"}));
  }
};

struct ReviewerBranchCase {
  std::string name;
  bool merge;  // the reviewer merges main; otherwise they commit and main moves on after
};
void PrintTo(const ReviewerBranchCase& c, std::ostream* os) { *os << c.name; }

class AFollowUpAfterTheReviewer : public ReviewerBranch,
                                  public ::testing::WithParamInterface<ReviewerBranchCase> {};

TEST_P(AFollowUpAfterTheReviewer, PutsTheWorkersCommitOnTopAndSaysWhatItDid) {
  const ReviewerBranchCase& c = GetParam();
  const testing_support::DemoRun first = run_demo(stand_in_fix_road());
  ASSERT_EQ(task_platform_.status(), "SUCCESS") << first.log;
  const fs::path& origin = first.origin;
  const std::string branch = testing_support::pushed_branch(origin, "demo-task-1");
  ASSERT_FALSE(branch.empty()) << first.log;
  const std::string workers = line(git(origin, {"rev-parse", branch}));
  // The fault brought back by the reviewer: the follow-up's tests fail again.
  const std::string original_app = testing_support::read_text(testing_support::demo_folder() / "sample-app" / "app.py");
  std::string reviewers, main_head;
  if (c.merge) {
    main_head = main_moves_on(origin);
    reviewers = reviewer_merges_main(origin, branch, original_app);
  } else {
    reviewers = push_as_reviewer(origin, branch, "app.py", original_app);
    main_head = main_moves_on(origin);
  }
  const std::string reviewers_text = git(origin, {"cat-file", "commit", reviewers});

  const rirorer::testing::TaskPlatform follow_up = ask_follow_up(branch);
  const testing_support::DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  // (A rebase that dropped the merge would drop the fault with it: nothing to fix.)
  EXPECT_THAT(follow_up.phase_names(), ::testing::Contains("Implement Fix")) << run.log;
  EXPECT_EQ(follow_up.status(), "SUCCESS") << run.log;
  EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  EXPECT_EQ(described(origin, branch), described(origin, workers)) << "the worker's commit is last";
  const std::string under = line(git(origin, {"rev-parse", branch + "^"}));
  const std::string short_under = line(git(origin, {"rev-parse", "--short", branch + "^"}));
  if (c.merge) {
    // The merge as the reviewer pushed it, both its parents with it.
    EXPECT_EQ(under, reviewers) << run.log;
    EXPECT_EQ(git(origin, {"cat-file", "commit", branch + "^"}), reviewers_text);
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^^1"})), workers);
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^^2"})), main_head);
    EXPECT_THAT(run.log, HasSubstr("Not amending the last commit of demo-org/sample-app on " + branch + ": " +
                                   short_under + " by " + reviewer() + " is not the worker's own; it stays as it is"));
    return;
  }
  // The branch rebased onto main: the reviewer's commit written anew, their
  // authorship kept, and the words say so.
  EXPECT_EQ(line(git(origin, {"merge-base", main_head, branch})), main_head) << run.log;
  EXPECT_NE(under, reviewers);
  EXPECT_EQ(described(origin, branch + "^"),
            reviewer() + "|" + line(git(origin, {"log", "-1", "--format=%cn <%ce>", workers})) + "|Reviewer: app.py");
  EXPECT_THAT(run.log, HasSubstr("Not amending the last commit of demo-org/sample-app on " + branch +
                                 ": the worker rebased the branch onto main, which wrote the commit of " + reviewer() +
                                 " anew as " + short_under +
                                 " (their authorship kept, a new id); it gets the worker's commit on top"));
  EXPECT_THAT(run.log, Not(HasSubstr("it stays as it is")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AFollowUpAfterTheReviewer,
    ::testing::Values(ReviewerBranchCase{"TheReviewersMergeOfMainStaysUnderTheWorkersCommit", true},
                      ReviewerBranchCase{"AReviewersCommitRebasedOntoMainIsSaidToBe", false}),
    [](const auto& info) { return info.param.name; });

// ---- a repository of its own inside the checkout ---------------------------------------------------

// tools/nested/ is a repository of its own, with a file and no commit yet,
// beside tools/keep.txt: made by the agent's first step in the worker's own
// clone, or there already in the operator's checkout (--project-path, the
// task's origin served over HTTP so that its remote names the repository).
// The agent then writes the demo's fix; the commit leaves the nested
// repository out, named, and the task goes on to its pull request.
struct NestedRepositoryCase {
  std::string name;
  bool operators_checkout;
};
void PrintTo(const NestedRepositoryCase& c, std::ostream* os) { *os << c.name; }

class NestedRepository : public testing_support::StandInFixTest,
                         public ::testing::WithParamInterface<NestedRepositoryCase> {
 protected:
  // The shell line that makes tools/nested/ and tools/keep.txt in `checkout`.
  static std::string make_nested(const fs::path& checkout) {
    const fs::path nested = checkout / "tools" / "nested";
    return "mkdir -p '" + nested.string() + "' && git init -q '" + nested.string() + "' && echo inner > '" +
           (nested / "inner.txt").string() + "' && echo kept > '" + (checkout / "tools" / "keep.txt").string() + "'";
  }

  testing_support::ServedDemoOrigin served_;
};

TEST_P(NestedRepository, IsLeftOutOfTheCommitAndTheTaskGoesOn) {
  const fs::path checkout = demo::sample_app_checkout(workdir());
  testing_support::DemoRoad road = stand_in_fix_road();
  if (GetParam().operators_checkout) {
    // The operator's `gh`, logged in, opens the pull request.
    const fs::path gh_scenario = env_.home() / "gh-logged-in.json";
    const Json rules = Json::array(
        {{{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}},
         {{"args", {"auth", "status"}}},
         {{"args", {"api", "user", "--jq", ".login"}}, {"stdout", "rirorer-bot\n"}},
         {{"prefix", {"pr", "create"}}, {"stdout", "https://github.com/demo-org/sample-app/pull/1\n"}},
         {{"prefix", {"pr", "edit"}}}});
    std::ofstream(gh_scenario) << Json{{"rules", rules}, {"default", {{"stderr", "not here\n"}, {"exit", 1}}}}.dump();
    road.env = {{"FAKE_GH_SCENARIO", gh_scenario.string()}};
    road.project_path = checkout.string();
    road.before_start = [&](const testing_support::DemoRun& run) {
      served_ = testing_support::serve_demo_origin(run.origin, env_.home() / "served", "host-credential-7070");
      testing_support::demo_git(env_.home(), {"clone", "-q", served_.url, checkout.string()});
      const process::RunResult made =
          process::run({.argv = {"/bin/sh", "-c", make_nested(checkout)}}, std::chrono::seconds(60));
      ASSERT_TRUE(made.status.ok()) << made.stderr_text;
    };
  } else {
    agent_.set_scenario(
        {{"steps", testing_support::demo_fix_steps(workdir(), Json::array({{{"shell", make_nested(checkout)}}}))}});
  }

  const testing_support::DemoRun run = run_demo(road);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.status(), "SUCCESS") << run.log;
  const std::string branch = testing_support::pushed_branch(run.origin, "demo-task-1");
  ASSERT_FALSE(branch.empty()) << run.log;
  const std::string files = testing_support::demo_git(run.origin, {"ls-tree", "-r", "--name-only", branch});
  EXPECT_THAT(files, HasSubstr("tools/keep.txt\n"));
  EXPECT_THAT(files, Not(HasSubstr("tools/nested")));
  EXPECT_THAT(testing_support::demo_git(run.origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  EXPECT_THAT(run.log, HasSubstr("Leaving tools/nested/ out of the commit of "));
  EXPECT_THAT(run.log, Not(HasSubstr("invalid path")));
  EXPECT_TRUE(fs::exists(checkout / "tools" / "nested" / "inner.txt")) << "the nested repository stays as it was";
  if (GetParam().operators_checkout) {
    // The warning before the task names what its commit will carry, and the
    // nested repository as left out.
    EXPECT_THAT(run.log, HasSubstr("which this task's commit will carry: ['tools/keep.txt']; it also holds git "
                                   "repositories of their own, which the commit leaves out: ['tools/nested/']"));
    EXPECT_THAT(run.log, Not(HasSubstr("'tools/'")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NestedRepository,
                         ::testing::Values(NestedRepositoryCase{"MadeByTheAgentInTheWorkersClone", false},
                                           NestedRepositoryCase{"InTheOperatorsCheckout", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace reviewer_branch
}  // namespace
}  // namespace rirorer::cli
