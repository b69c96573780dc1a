// The container git service's command runner and its once-per-object git
// identity, against the fake `docker` client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/docker_test_support.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using rirorer::testing::LogCapture;
using testing::git;
using testing::CONTAINER;
using testing::TEST_TOKEN;

class DockerRunner : public testing::DockerSandbox {};

struct RunnerCase {
  std::string name;
  // False gives the service no folder, so the runner has nothing to put after -C.
  bool with_working_dir;
  std::vector<std::string> command;
  // The arguments after "docker exec <container>"; "<wd>" stands for the working folder.
  std::vector<std::string> expected_tail;
  // Whether exit code 0 is expected. It also decides the log the test asks for: one line on
  // success, four on failure.
  bool succeeds;
};

class RunnerTable : public DockerRunner, public ::testing::WithParamInterface<RunnerCase> {};

TEST_P(RunnerTable, RunsExactlyTheDockerExecCommand) {
  const RunnerCase& c = GetParam();
  DockerGitService service = this->service(c.with_working_dir ? std::optional(work_) : std::nullopt);
  LogCapture log(DOCKER_GIT_LOGGER);

  const DockerRunResult result = service.run_command(c.command);

  // For the first row this becomes exec, dev-box, git, -C, work_, -c, a.b=c, rev-parse, HEAD. The
  // folder has to come right after git, before the caller's own -c, and a command that does not
  // start with exactly git gets none.
  std::vector<std::string> expected = {"exec", CONTAINER};
  for (const std::string& part : c.expected_tail) expected.push_back(part == "<wd>" ? work_ : part);
  // One element means one docker call: run_command itself writes no git identity first.
  EXPECT_THAT(docker_calls(), ElementsAre(expected));
  EXPECT_EQ(result.returncode == 0, c.succeeds) << result.stderr_text;
  std::vector<std::string> docker_line = {"docker"};
  docker_line.insert(docker_line.end(), expected.begin(), expected.end());
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "DEBUG Running command: " + fmt::format("{}", fmt::join(docker_line, " ")));
  if (c.succeeds) {
    EXPECT_EQ(lines.size(), 1u);
  } else {
    // The first line was compared above, so a wildcard stands for it here. Both outputs are logged
    // even when empty, with their line feeds kept.
    EXPECT_THAT(lines, ElementsAre(::testing::_, "ERROR Command failed with return code " +
                                                      std::to_string(result.returncode),
                                   "ERROR stdout: " + result.stdout_text, "ERROR stderr: " + result.stderr_text));
  }
}

// An empty command still reaches docker as exec dev-box, so the refusal is an exit code and a text
// from docker, not an exception.
INSTANTIATE_TEST_SUITE_P(
    Commands, RunnerTable,
    ::testing::Values(
        RunnerCase{"GitGetsTheWorkingFolderRightAfterGit", true, {"git", "-c", "a.b=c", "rev-parse", "HEAD"},
                   {"git", "-C", "<wd>", "-c", "a.b=c", "rev-parse", "HEAD"}, true},
        // Without a folder git runs in the container's default folder, which holds no repository.
        RunnerCase{"NoWorkingFolderLeavesGitInTheDefaultFolder", false, {"git", "rev-parse", "HEAD"},
                   {"git", "rev-parse", "HEAD"}, false},
        RunnerCase{"AShellPassesUnchanged", true, {"sh", "-c", "pwd"}, {"sh", "-c", "pwd"}, true},
        RunnerCase{"GitInAnotherLetterCasePassesUnchanged", true, {"Git", "status"}, {"Git", "status"}, false},
        RunnerCase{"AnEmptyCommandIsDockersToRefuse", true, {}, {}, false},
        RunnerCase{"AFailingCommandIsAResultNotAnError", true, {"sh", "-c", "echo out; echo err >&2; exit 3"},
                   {"sh", "-c", "echo out; echo err >&2; exit 3"}, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerRunner, TheTokenIsHiddenInLoggedCommandsAndOutputsButRunsUnchanged) {
  DockerGitService service = this->service();
  LogCapture log(DOCKER_GIT_LOGGER);

  // sh takes the argument after the script as $0, so the token, behind an x, is $1 and goes to
  // both streams. Exit code 1 makes the runner log the outputs too, which it does not do on
  // success.
  const DockerRunResult result =
      service.run_command({"sh", "-c", "echo \"$1\"; echo \"$1\" >&2; exit 1", "sh", "x" + std::string(TEST_TOKEN)});

  // The result holds the real token: masking applies to the log text only, and callers that read
  // the output see what the command printed.
  EXPECT_EQ(result.stdout_text, "x" + std::string(TEST_TOKEN) + "\n");
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("sh x[HIDDEN]"), "ERROR Command failed with return code 1",
                                       "ERROR stdout: x[HIDDEN]\n", "ERROR stderr: x[HIDDEN]\n"));
}

// Two arguments go in and three words show in the log, so a logged line cannot be split back into
// its arguments.
TEST_F(DockerRunner, ArgumentsWithBlanksAreLoggedUnquoted) {
  DockerGitService service = this->service(std::nullopt);
  LogCapture log(DOCKER_GIT_LOGGER);
  service.run_command({"echo", "Initial commit"});
  EXPECT_THAT(log.messages(), ElementsAre(std::string("Running command: docker exec ") + CONTAINER +
                                          " echo Initial commit"));
}

TEST_F(DockerRunner, TheIdentityIsWrittenOnceIntoTheRepository) {
  DockerGitService service = this->service();

  service.checkout_branch("/ignored", "main");
  service.checkout_branch("/ignored", "main");

  // The config pair stands before the first checkout only; the service object remembers that it
  // was written.
  EXPECT_THAT(commands(), ElementsAre("config user.name Bot", "config user.email bot@example.com",
                                      "checkout main", "checkout main"));
  // --local keeps a global setting from satisfying the check, and the folder is work_ although the
  // calls named /ignored.
  EXPECT_EQ(git(work_, {"config", "--local", "user.email"}), "bot@example.com\n");
}

TEST_F(DockerRunner, AFailedEmailStepLeavesTheIdentityUnwrittenAndTheNextOperationTriesBoth) {
  DockerGitService service = this->service();
  set_docker_env("FAKE_DOCKER_FAIL_ON", "config user.email");
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_THAT([&] { service.stash_changes("/ignored"); },
              ::testing::ThrowsMessage<core::Error>(
                  "Failed to set git user.email: fake docker: refused git -C " + work_ + " config user.email bot@example.com\n"));
  EXPECT_TRUE(log.contains("Error setting up git configuration: Failed to set git user.email: "));

  set_docker_env("FAKE_DOCKER_FAIL_ON", nullptr);
  forget_calls();
  // False because the tree is clean and there is nothing to stash. The second call shows that the
  // retried identity now counts as written.
  EXPECT_FALSE(service.stash_changes("/ignored"));
  service.stash_changes("/ignored");
  EXPECT_THAT(commands(), ElementsAre("config user.name Bot", "config user.email bot@example.com",
                                      "stash --include-untracked", "stash --include-untracked"));
}

TEST_F(DockerRunner, AContainerThatDoesNotRunShowsAtTheFirstCommand) {
  // Built directly, as the fixture's service() fixes the container to dev-box. Construction sits
  // outside the EXPECT, so it has to pass without a container; the identity step is the first to
  // fail.
  DockerGitService service("Bot", "bot@example.com", TEST_TOKEN, "other-box", work_);
  EXPECT_THAT([&] { service.is_repo_empty("/ignored"); },
              ::testing::ThrowsMessage<core::Error>(
                  "Failed to set git user.name: Error response from daemon: No such container: other-box\n"));
}

// Without a `docker` program the runner's start-up error reaches each
// operation, which handles it by its own failure style.
TEST_F(DockerRunner, WithoutDockerEachOperationKeepsItsFailureStyle) {
  // The whole PATH is replaced, not extended, so the fake docker of the fixture is no longer
  // found.
  rirorer::testing::ScopedEnv no_docker("PATH", path("empty-bin").c_str());
  DockerGitService service = this->service();
  LogCapture log(DOCKER_GIT_LOGGER);

  // Resetting warns and returns, the queries and the pop answer false or an empty list, and the
  // commit lets the start-up error out with its own type.
  service.reset_index("/ignored");
  EXPECT_THAT(log.messages(logging::WARNING), ElementsAre(HasSubstr("Error resetting index: ")));
  EXPECT_FALSE(service.has_stashed_changes("/ignored"));
  EXPECT_FALSE(service.stash_pop("/ignored"));
  EXPECT_THAT(service.get_modified_files("/ignored"), IsEmpty());
  EXPECT_THROW(service.create_commit("/ignored", "m"), core::FileNotFoundError);
  EXPECT_THAT(log.messages(logging::ERROR), ::testing::Contains(HasSubstr("Error setting up git configuration: ")));
}

TEST_F(DockerRunner, CloneAndTextSearchAreNotProvidedInAContainer) {
  DockerGitService service = this->service();
  GitService& as_interface = service;
  EXPECT_THAT([&] { as_interface.clone_repository("/x", "https://github.com/o/r.git", std::nullopt); },
              ::testing::ThrowsMessage<core::NotImplementedError>("This method should be implemented by subclasses"));
  EXPECT_THAT([&] { as_interface.find_related_commits_by_text("/x", "t", 100, 5); },
              ::testing::ThrowsMessage<core::NotImplementedError>("This method should be implemented by subclasses."));
  EXPECT_THAT(docker_calls(), IsEmpty());
}

TEST(DockerCount, ReadsADecimalCountAndRefusesAnythingElse) {
  // Blanks and a line feed around the number are ignored, but trailing words are not: 3 commits is
  // refused rather than read as 3.
  EXPECT_EQ(_parse_count(" 12\n"), 12);
  EXPECT_THAT([] { _parse_count("3 commits"); },
              ::testing::ThrowsMessage<core::InvalidValueError>("invalid literal for int() with base 10: '3 commits'"));
  // Empty output is an error, so a silent command is not mistaken for a count of zero.
  EXPECT_THROW(_parse_count(""), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::services::git
