// The CI baseline verifier on real repositories (real git, the real
// repository manager) with a scripted run callable: the verdicts, what the
// re-run sees, and that the change always comes back or the failure says
// where it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/detail/ci_baseline_steps.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using services::devcontainer::ExecResult;
using ::testing::HasSubstr;

constexpr const char* verifier_logger_name = "rirorer.workflow.node_action.devcontainer.ci_baseline_verifier";
const std::string also_fails =
    "CI command also fails on clean tree \u2014 likely env_blocked (infra/recipe), not diff-induced.";
const std::string diff_induced = "CI fails with local changes but passes on clean tree \u2014 diff-induced failure.";
const std::string no_results = "CI did not produce test results on either tree \u2014 env_blocked.";
const std::string infra_only = "Infra startup blocker detected in CI log (no baseline repo available).";
const std::string treated_as_failure = "Could not run baseline verification; treating as tests failure.";

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A clone of "api" with the agent's change in it (README.md edited, a new
// source file), the runner's dev-container file and an ignored cache.
class BaselineRepo {
 public:
  BaselineRepo() : dir_(fixture_.clone("api")) {
    write(".gitignore", "cache/\n");
    fixture_.git(dir_, {"add", ".gitignore"});
    fixture_.git(dir_, {"commit", "-m", "ignore the cache"});
    write("README.md", "hello\nchange\n");
    write("src/new.js", "export {}\n");
    write("pelverin/.devcontainer/web/devcontainer.json", "{}\n");
    write(".pelverin/progress.json", "{}\n");
    write("cache/build.bin", "cached\n");
  }

  const std::string& dir() const { return dir_; }
  const rirorer::testing::GitRepoFixture& fixture() const { return fixture_; }
  std::shared_ptr<RepoManager> manager() const {
    auto git = std::make_shared<services::git::GitServiceLocal>("Test", "test@example.invalid", std::nullopt);
    return std::make_shared<RepoManager>(std::make_shared<rirorer::testing::FixedGitServiceProvider>(git), nullptr, "org/api",
                                         "main", dir_);
  }
  void write(const std::string& relative, const std::string& text) const {
    const auto path = std::filesystem::path(dir_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::string read(const std::string& relative) const { return read_text(std::filesystem::path(dir_) / relative); }
  bool exists(const std::string& relative) const { return std::filesystem::exists(std::filesystem::path(dir_) / relative); }
  std::string stash_list() const { return fixture_.git(dir_, {"stash", "list"}); }

  // The change and the files that are not the change's, as the test set them up.
  void expect_change_back() const {
    EXPECT_EQ(read("README.md"), "hello\nchange\n");
    EXPECT_EQ(read("src/new.js"), "export {}\n");
    EXPECT_EQ(read("pelverin/.devcontainer/web/devcontainer.json"), "{}\n");
    EXPECT_EQ(read(".pelverin/progress.json"), "{}\n");
    EXPECT_EQ(read("cache/build.bin"), "cached\n");
    EXPECT_EQ(stash_list(), "");
  }

 private:
  rirorer::testing::GitRepoFixture fixture_;
  std::string dir_;
};

// What the scripted re-run saw of the tree.
struct SeenTree {
  bool ran = false;
  std::string readme;
  bool new_file = false;
  bool runner_file = false;
  bool agent_folder = false;
  std::string command;
  int timeout_seconds = 0;
};

RunInRepoFn scripted_run(const BaselineRepo& repo, SeenTree& seen, ExecResult answer) {
  return [&repo, &seen, answer](const std::string& repo_name, const std::string& command, int timeout_seconds) {
    EXPECT_EQ(repo_name, "api");
    seen = {.ran = true,
            .readme = repo.read("README.md"),
            .new_file = repo.exists("src/new.js"),
            .runner_file = repo.exists("pelverin/.devcontainer/web/devcontainer.json"),
            .agent_folder = repo.exists(".pelverin/progress.json"),
            .command = command,
            .timeout_seconds = timeout_seconds};
    return answer;
  };
}

struct VerdictCase {
  const char* name;
  bool with_manager;
  int rerun_exit;
  const char* failing_log;
  BaselineVerificationResult expected;
  friend std::ostream& operator<<(std::ostream& os, const VerdictCase& c) { return os << c.name; }
};

class BaselineVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BaselineVerdictTest, ComparesTheCleanTreeRunWithTheFailingLog) {
  const auto& c = GetParam();
  BaselineRepo repo;
  SeenTree seen;
  const CiBaselineVerifier verifier(
      [&](const std::string& name) { return c.with_manager && name == "api" ? repo.manager() : nullptr; },
      scripted_run(repo, seen, ExecResult{.exit_code = c.rerun_exit, .repo = "api", .output_tail = "rerun"}));
  rirorer::testing::LogCapture log(verifier_logger_name, logging::DEBUG);

  EXPECT_EQ(verifier.verify("api", "npm run test:ci", c.failing_log), c.expected);

  EXPECT_EQ(seen.ran, c.with_manager);
  if (c.with_manager) {
    EXPECT_EQ(seen.readme, "hello\n");
    EXPECT_FALSE(seen.new_file);
    EXPECT_TRUE(seen.runner_file);
    EXPECT_TRUE(seen.agent_folder);
    EXPECT_EQ(seen.command, "npm run test:ci");
    EXPECT_EQ(seen.timeout_seconds, 3600);
  } else {
    EXPECT_EQ(log.messages(logging::WARN_UI),
              std::vector<std::string>{"CiBaselineVerifier: no RepoManager for 'api'; falling back to log heuristics"});
  }
  repo.expect_change_back();
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, BaselineVerdictTest,
    ::testing::Values(
        VerdictCase{"clean_tree_passes_failing_tests_are_the_change", true, 0, "Tests: 2 failed, 3 passed",
                    {false, diff_induced}},
        VerdictCase{"clean_tree_passes_no_test_results", true, 0, "Error: something", {true, no_results}},
        VerdictCase{"clean_tree_fails_too", true, 1, "Tests: 2 failed", {true, also_fails}},
        VerdictCase{"clean_tree_times_out", true, 124, "Tests: 2 failed", {true, also_fails}},
        VerdictCase{"no_manager_blocker_only", false, 0, "Error: connect ECONNREFUSED", {true, infra_only}},
        VerdictCase{"no_manager_blocker_and_failing_tests", false, 0, "ECONNREFUSED\n3 failing",
                    {false, treated_as_failure}},
        VerdictCase{"no_manager_empty_log", false, 0, "", {false, treated_as_failure}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CiBaselineVerifier, NothingToStashRunsTheCurrentTreeAndPopsNothing) {
  BaselineRepo repo;
  repo.fixture().git(repo.dir(), {"add", "-A"});
  repo.fixture().git(repo.dir(), {"commit", "-m", "the change, committed"});
  SeenTree seen;
  const CiBaselineVerifier verifier([&](const std::string&) { return repo.manager(); },
                                    scripted_run(repo, seen, ExecResult{.exit_code = 1}));
  rirorer::testing::LogCapture log(verifier_logger_name, logging::DEBUG_UI);
  EXPECT_EQ(verifier.verify("api", "make ci", "3 failing"), (BaselineVerificationResult{true, also_fails}));
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.readme, "hello\nchange\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ::testing::Contains("CiBaselineVerifier: nothing to stash for api; running CI on current tree"));
  EXPECT_EQ(repo.stash_list(), "");
}

TEST(CiBaselineVerifier, AFailingStashRunsNothingAndPopsNothing) {
  rirorer::testing::TempDir dir;
  rirorer::testing::GitRepoFixture fixture;
  const std::string unborn = (dir.path() / "unborn").string();
  std::filesystem::create_directories(unborn);
  fixture.git(unborn, {"init", "-q"});
  dir.write("unborn/file.txt", "x\n");
  auto git = std::make_shared<services::git::GitServiceLocal>("Test", "test@example.invalid", std::nullopt);
  auto manager = std::make_shared<RepoManager>(std::make_shared<rirorer::testing::FixedGitServiceProvider>(git), nullptr,
                                               "org/api", "main", unborn);
  bool ran = false;
  const CiBaselineVerifier verifier([&](const std::string&) { return manager; },
                                    [&](const std::string&, const std::string&, int) {
                                      ran = true;
                                      return ExecResult{};
                                    });
  EXPECT_THROW(verifier.verify("api", "make ci", "3 failing"), core::RuntimeError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(dir.read("unborn/file.txt"), "x\n");
}

// The ways a re-run can end, each of which must leave the change in place:
// back in the tree, or kept in the stash when the pop fails.
struct MendCase {
  const char* name;
  std::function<ExecResult(const BaselineRepo&)> rerun;
  std::function<void(const CiBaselineVerifier&)> verify;
  bool entry_kept = false;
  friend std::ostream& operator<<(std::ostream& os, const MendCase& c) { return os << c.name; }
};

class BaselineMendTest : public ::testing::TestWithParam<MendCase> {};

TEST_P(BaselineMendTest, TheChangeComesBackOrStaysInTheStash) {
  BaselineRepo repo;
  const CiBaselineVerifier verifier([&](const std::string&) { return repo.manager(); },
                                    [&](const std::string&, const std::string&, int) { return GetParam().rerun(repo); });
  GetParam().verify(verifier);
  if (GetParam().entry_kept) {
    EXPECT_THAT(repo.stash_list(), HasSubstr("stash@{0}"));
    EXPECT_EQ(repo.read("pelverin/.devcontainer/web/devcontainer.json"), "{}\n");
  } else {
    repo.expect_change_back();
  }
  EXPECT_FALSE(repo.exists("coverage/lcov.info"));
}

// The run moves HEAD under the stash, so the stashed README.md edit conflicts
// and the pop fails.
void commit_over_the_stash(const BaselineRepo& repo) {
  repo.write("README.md", "committed meanwhile\n");
  repo.fixture().git(repo.dir(), {"commit", "-qam", "meanwhile"});
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, BaselineMendTest,
    ::testing::Values(
        MendCase{"rerun_rewrites_the_changed_file_and_adds_files",
                 [](const BaselineRepo& repo) {
                   repo.write("README.md", "rewritten by the run\n");
                   repo.write("src/new.js", "generated\n");
                   repo.write("coverage/lcov.info", "TN:\n");
                   repo.write("cache/build.bin", "cached\n");
                   return ExecResult{.exit_code = 0};
                 },
                 [](const CiBaselineVerifier& verifier) {
                   EXPECT_EQ(verifier.verify("api", "npm run test:ci", "3 failing").summary, diff_induced);
                 }},
        MendCase{"run_callable_raises",
                 [](const BaselineRepo& repo) -> ExecResult {
                   repo.write("README.md", "half written\n");
                   throw core::RuntimeError("container went away");
                 },
                 [](const CiBaselineVerifier& verifier) {
                   EXPECT_THROW(verifier.verify("api", "npm run test:ci", "3 failing"), core::RuntimeError);
                 }},
        MendCase{"exit_request_during_the_rerun",
                 [](const BaselineRepo& repo) -> ExecResult {
                   repo.write("coverage/lcov.info", "TN:\n");
                   throw ExitRequest{.signal = 15};
                 },
                 [](const CiBaselineVerifier& verifier) {
                   EXPECT_THROW(verifier.verify("api", "npm run test:ci", "3 failing"), ExitRequest);
                 }},
        MendCase{"run_callable_raises_and_the_pop_fails",
                 [](const BaselineRepo& repo) -> ExecResult {
                   commit_over_the_stash(repo);
                   repo.write("coverage/lcov.info", "TN:\n");
                   throw core::RuntimeError("container went away");
                 },
                 [](const CiBaselineVerifier& verifier) {
                   try {
                     verifier.verify("api", "npm run test:ci", "3 failing");
                     ADD_FAILURE() << "no error";
                   } catch (const StashRestoreError& error) {
                     EXPECT_THAT(error.what(), HasSubstr("stash@{0}"));
                     EXPECT_THAT(error.what(), HasSubstr("container went away"));
                   }
                 },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CiBaselineVerifier, APopThatStillFailsRaisesNamingTheEntryAndKeepsIt) {
  BaselineRepo repo;
  const CiBaselineVerifier verifier([&](const std::string&) { return repo.manager(); },
                                    [&](const std::string&, const std::string&, int) {
                                      commit_over_the_stash(repo);
                                      return ExecResult{.exit_code = 0};
                                    });
  try {
    verifier.verify("api", "npm run test:ci", "3 failing");
    ADD_FAILURE() << "no error";
  } catch (const StashRestoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr("'api'"));
    EXPECT_THAT(error.what(), HasSubstr(repo.dir()));
    EXPECT_THAT(error.what(), HasSubstr("stash@{0}"));
  }
  EXPECT_THAT(repo.stash_list(), HasSubstr("stash@{0}"));
  EXPECT_EQ(repo.read("pelverin/.devcontainer/web/devcontainer.json"), "{}\n");
}

TEST(CiBaselineSteps, WithoutAnExitCodeTheRerunLogDecides) {
  EXPECT_EQ(detail::classify_baseline_run(std::nullopt, "Tests: 1 failed", ""),
            (BaselineVerificationResult{true, also_fails}));
  EXPECT_EQ(detail::classify_baseline_run(std::nullopt, "all good", "3 failing"),
            (BaselineVerificationResult{false, diff_induced}));
  EXPECT_EQ(detail::classify_baseline_run(std::nullopt, "", ""), (BaselineVerificationResult{true, no_results}));
  EXPECT_EQ(detail::classify_baseline_run(0, "Tests: 1 failed", "3 failing"),
            (BaselineVerificationResult{false, diff_induced}));
}

TEST(CiBaselineSteps, TheRerunLogIsTheFileOrElseTheTail) {
  rirorer::testing::TempDir dir;
  const std::string file = dir.write("ci.log", "whole\nlog\xff\n").string();
  std::filesystem::create_directories(dir.path() / "folder");
  rirorer::testing::LogCapture log(verifier_logger_name, logging::DEBUG_UI);
  EXPECT_EQ(detail::read_baseline_log({.output_file = file, .output_tail = "tail"}), "whole\nlog\uFFFD\n");
  EXPECT_EQ(detail::read_baseline_log({.output_file = (dir.path() / "missing.log").string(), .output_tail = "tail"}),
            "tail");
  EXPECT_EQ(detail::read_baseline_log({.output_tail = "tail"}), "tail");
  EXPECT_EQ(detail::read_baseline_log({.output_file = (dir.path() / "folder").string(), .output_tail = ""}), "");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Could not read baseline output file '" +
                                                     (dir.path() / "folder").string() + "'; using output_tail"});
}

}  // namespace
}  // namespace rirorer::workflow::node_action
