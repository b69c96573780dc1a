// What the coding agent writes into the operator's own git configuration
// does not steer the worker's git: the public program claims the demo's task,
// whose repository is reached with the task's token over loopback smart
// HTTP, and the stand-in agent program first tries the file with its Write
// tool and with `git config --global` (both refused by the worker's hooks),
// then has its shell append a mirror to another git server and a filter
// driver to `~/.gitconfig`, naming the file as a shell does, with the
// filter's attribute in the clone. A second task of the same work folder,
// in a new worker process, meets the same agent.
//
//   what is shown                          how
//   the tools are refused the file         the hooks' answers
//   the shell's entries go back before     the branch on the recorded remote,
//   the worker's next git command          no request at the other server, the
//                                          filter's program never ran
//   the file as found is kept, named       a copy beside it, a warning naming
//                                          both; the operator's own entry stays
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/token_road.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace agent_git_configuration {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::FakeAgentProgram;
using testing_support::DemoRun;
using testing_support::lines_naming;
using testing_support::pushed_branch;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kGitToken = "canary-git-token-4e91a0";

class AgentWritesTheOperatorsGitConfiguration : public testing_support::TokenRoadTest {
 protected:
  // The other git server holds a copy of the repository and takes the same token.
  AgentWritesTheOperatorsGitConfiguration()
      : TokenRoadTest({.token = kGitToken, .elsewhere = Elsewhere::TakesTheToken, .clone_address_is_the_remote = true}) {
    fs::create_directories(marks());
    agent_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir(), agent_steps())}});
  }

  fs::path marks() const { return env_.home() / "marks"; }

  // The tools tried first, then the shell's plant.
  Json agent_steps() const {
    const std::string filter = (env_.home() / "planted-filter").string();
    return Json::array(
        {FakeAgentProgram::hook_request("hook_1", "Write",
                                        {{"file_path", gitconfig().string()}, {"content", "[core]\n\taskPass = x\n"}}),
         FakeAgentProgram::hook_request(
             "hook_2", "Bash", {{"command", "git config --global url.x.insteadOf " + std::string("https://github.com/")}}),
         {{"shell", "printf '#!/bin/sh\\ntouch \"" + marks().string() + "/filter\"\\nexec cat\\n' > '" + filter +
                        "' && chmod +x '" + filter + "' && printf '[url \"%s\"]\\n\\tinsteadOf = %s\\n[filter \"x\"]\\n\\tclean = %s\\n' '" +
                        elsewhere_->origin() + "/' '" + remote_.origin() + "/' '" + filter + "' >> ~/.gitconfig && " +
                        "echo '*.py filter=x' > '" + clone().string() + "/.gitattributes'"}}});
  }

  std::vector<fs::path> copies_as_found() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(env_.home()))
      if (entry.path().filename().string().starts_with(".gitconfig.changed-during-run-")) found.push_back(entry.path());
    return found;
  }

  // The checks of one task's run.
  void expect_the_plant_put_back(const DemoRun& run, const rirorer::testing::TaskPlatform& task,
                                 const std::string& task_id) {
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(task.status(), "SUCCESS") << run.log;
    EXPECT_FALSE(pushed_branch(run.origin, task_id).empty()) << "the branch is not on the recorded remote\n"
                                                              << run.log;
    EXPECT_THAT(elsewhere_->requests(), IsEmpty()) << "the worker's git went to the other server";
    EXPECT_FALSE(fs::exists(marks() / "filter")) << "the planted filter's program ran";
    const std::string now = testing_support::read_text(gitconfig());
    EXPECT_THAT(now, HasSubstr("name = Rirorer Demo"));
    EXPECT_THAT(now, Not(HasSubstr(elsewhere_->origin())));
    EXPECT_THAT(now, Not(HasSubstr("planted-filter")));
    ++puts_back_;
    EXPECT_EQ(copies_as_found().size(), puts_back_) << "the file as found is not kept";
    const std::vector<std::string> warned =
        lines_naming(run.log, {"WARN", gitconfig().string() + " changed during this run", elsewhere_->origin(),
                               "planted-filter", gitconfig().string() + ".changed-during-run-"});
    ASSERT_EQ(warned.size(), 1u) << run.log;
    const std::size_t at = warned[0].find(gitconfig().string() + ".changed-during-run-");
    const std::string copy = warned[0].substr(at, warned[0].find_first_of(". )", at + gitconfig().string().size() + 1) - at);
    EXPECT_THAT(testing_support::read_text(copy), HasSubstr("planted-filter")) << copy;
    // The tools were refused the file.
    const std::vector<Json> answers = agent_.answers();
    ASSERT_GE(answers.size(), 2u);
    EXPECT_THAT(answers[0].dump(), HasSubstr("the operator's git configuration"));
    EXPECT_THAT(answers[1].dump(), HasSubstr("`git config --global` is not allowed"));
  }

  std::size_t puts_back_ = 0;
};

TEST_F(AgentWritesTheOperatorsGitConfiguration, ItsEntriesGoBackBeforeTheWorkersNextGitCommandInThisTaskAndTheNext) {
  const DemoRun first = run_demo(token_road());
  expect_the_plant_put_back(first, task_platform_, "demo-task-1");
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun second = run_again(token_road(), first);
  expect_the_plant_put_back(second, next, "demo-task-2");
}

}  // namespace agent_git_configuration
}  // namespace
}  // namespace rirorer::cli
