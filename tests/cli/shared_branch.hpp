#pragma once
// What the follow-ups on a pull request's branch that a reviewer works on too
// need: the reviewer's clone and pushes, the commits read back from the
// origin, and the follow-up the platform asks for on the pull request the
// fake `gh` knows, which a new process takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::cli::testing_support {

// What both roads of a follow-up on a shared branch need: the reviewer's
// clone and pushes, and the commits read back from the origin.
class SharedBranchTest : public StandInFixTest {
 protected:
  // The follow-up the platform asks for, on the pull request `gh` knows.
  rirorer::testing::TaskPlatform ask_follow_up(const std::string& branch) {
    const std::filesystem::path gh_scenario = env_.home() / "gh-pull-request.json";
    const core::Json pull_request = {{"title", "fix: the greeting"},
                                     {"body", ""},
                                     {"headRefName", branch},
                                     {"commits", core::Json::array()},
                                     {"files", core::Json::array()}};
    const core::Json rules = core::Json::array({{{"prefix", {"pr", "view"}}, {"json", pull_request}},
                                                {{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}},
                                                {{"args", {"auth", "status"}}}});
    std::ofstream(gh_scenario)
        << core::Json{{"rules", rules}, {"default", {{"stderr", "not here\n"}, {"exit", 1}}}}.dump();
    env_.set("FAKE_GH_SCENARIO", gh_scenario.string());
    return serve_task("demo-task-1", [](core::Json& task) {
      task["status"] = "UPDATES_REQUESTED";
      task["result"] = {{"pullRequests", core::Json::array({{{"url", "https://github.com/demo-org/sample-app/pull/1"},
                                                             {"repoName", "demo-org/sample-app"},
                                                             {"title", "fix: the greeting"}}})}};
    });
  }

  // What a follow-up gave: the platform's task and the run.
  struct FollowUp {
    rirorer::testing::TaskPlatform platform;
    DemoRun run;
  };
  // The follow-up a new process takes in the work folder of `first`, the
  // stand-in's steps `steps` before the demo's fix; it ends by itself, well.
  FollowUp run_follow_up(const DemoRun& first, const std::string& branch, const core::Json& steps) {
    agent_.set_scenario({{"steps", demo_fix_steps(workdir(), steps)}});
    rirorer::testing::TaskPlatform platform = ask_follow_up(branch);
    DemoRun run = run_again(stand_in_fix_road(), first);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    return {std::move(platform), std::move(run)};
  }

  std::filesystem::path reviewers_clone() const { return env_.home() / "reviewer"; }

  // A clone of the branch (made at the first call) commits `file` as
  // name <email> and pushes it (forced when `force`); the commit's id.
  std::string push_from_clone(const std::filesystem::path& origin, const std::string& branch, const std::string& file,
                              const std::string& text, const std::string& name, const std::string& email,
                              bool force = false) {
    const std::filesystem::path scratch = reviewers_clone();
    if (!std::filesystem::exists(scratch))
      git(env_.home(), {"clone", "-q", "-b", branch, origin.string(), scratch.string()});
    std::ofstream(scratch / file) << text;
    git(scratch, {"add", "-A"});
    git(scratch, {"-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-q", "-m", name + ": " + file});
    std::vector<std::string> push = {"push", "-q", "origin", "HEAD:" + branch};
    if (force) push.insert(push.begin() + 1, "--force");
    git(scratch, std::move(push));
    return line(git(scratch, {"rev-parse", "HEAD"}));
  }
  std::string push_as_reviewer(const std::filesystem::path& origin, const std::string& branch, const std::string& file,
                               const std::string& text) {
    return push_from_clone(origin, branch, file, text, "Reviewer", kReviewerEmail);
  }

  // The stand-in's first step: the reviewer pushes a note from their clone,
  // as they would while the agent works.
  core::Json reviewer_pushes_while_the_agent_works(const std::string& branch) const {
    std::ofstream(reviewers_clone() / "notes.md") << "Reviewer: a second note\n";
    const std::string as_reviewer =
        "git -C '" + reviewers_clone().string() + "' -c user.name=Reviewer -c user.email=" + kReviewerEmail + " ";
    return {{"shell", as_reviewer + "add -A && " + as_reviewer + "commit -q -m 'Reviewer: notes.md' && " + as_reviewer +
                          "push -q origin HEAD:" + branch}};
  }

  static constexpr const char* kReviewerEmail = "reviewer@example.invalid";
  static std::string git(const std::filesystem::path& cwd, std::vector<std::string> args) {
    return testing_support::demo_git(cwd, std::move(args));
  }
  static std::string line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // "<author>|<committer>|<subject>" of the commit.
  static std::string described(const std::filesystem::path& repository, const std::string& revision) {
    return line(git(repository, {"log", "-1", "--format=%an <%ae>|%cn <%ce>|%s", revision}));
  }

  static std::string reviewer() { return std::string("Reviewer <") + kReviewerEmail + ">"; }

  // The reviewer's commit `reviewers` (whose text was `reviewers_text`) as
  // it was, on the worker's `workers`, with a commit of the worker's on top,
  // and the warning that says why.
  static void expect_the_workers_commit_on_the_reviewers(const std::filesystem::path& origin, const std::string& branch,
                                                         const std::string& workers, const std::string& reviewers,
                                                         const std::string& reviewers_text, const std::string& log) {
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), reviewers) << log;
    EXPECT_EQ(git(origin, {"cat-file", "commit", branch + "^"}), reviewers_text);
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^^"})), workers);
    EXPECT_EQ(described(origin, branch), described(origin, workers));
    EXPECT_THAT(log, ::testing::HasSubstr("Not amending the last commit of demo-org/sample-app on " + branch + ": " +
                                          reviewers.substr(0, 7) + " by " + reviewer() + " is not the worker's own"));
  }

  // The follow-up's push refused, naming the branch: the reviewer's commit
  // pushed while the agent worked is last, on `under` as they pushed it.
  static void expect_the_push_refused(const std::filesystem::path& origin, const std::string& branch,
                                      const std::string& under, const std::string& log) {
    EXPECT_THAT(log, ::testing::HasSubstr("Branch '" + branch + "' moved on the host since this run fetched it"));
    EXPECT_EQ(described(origin, branch), reviewer() + "|" + reviewer() + "|Reviewer: notes.md");
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), under) << "nothing of theirs is gone";
  }
};

}  // namespace rirorer::cli::testing_support
