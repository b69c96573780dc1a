// Clones through the repository manager: real git, a real hosting client
// against the loopback GitHub, the clone's set-up commands run for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "data/github_integration.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "support/http/curl_http_client.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/process/process.hpp"
#include "testing/fake_github.hpp"
#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;

class RepoManagerClone : public ::testing::Test {
 protected:
  void SetUp() override {
    github_.on("GET", "/repos/team/app", {FakeReply::json(200, {{"clone_url", repos_.origin_url()}})});
  }

  std::unique_ptr<RepoManager> manager(const std::string& dir, std::optional<std::string> main_branch = "main") {
    auto integration = std::make_shared<data::RepositoryIntegration>();
    integration->repo_name = "team/app";
    integration->personal_access_token = "tok-clone-123456";
    auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
    auto api = std::make_shared<services::git::GithubApiService>(
        "tok-clone-123456", services::git::GithubApiServiceOptions{.http_client = std::make_shared<http::CurlHttpClient>(),
                                                                 .base_url = github_.base_url()});
    return std::make_unique<RepoManager>(provider, api, "team/app", std::move(main_branch), dir);
  }

  std::vector<std::string> safe_directories() {
    process::SpawnOptions options;
    options.argv = {"git", "config", "--global", "--get-all", "safe.directory"};
    const auto result = process::run(options);
    std::vector<std::string> lines;
    std::string line;
    for (char ch : result.stdout_text) {
      if (ch == '\n') lines.push_back(std::exchange(line, ""));
      else line += ch;
    }
    return lines;
  }

  std::string dir(const std::string& name) const { return (repos_.dir().path() / name).string(); }

  rirorer::testing::GitRepoFixture repos_;
  FakeGithub github_;
};

TEST_F(RepoManagerClone, ClonesThenSharesTheTreeAndRegistersTheFolder) {
  const std::string target = dir("work/app");
  LogCapture log("rirorer.workflow.repo_manager");
  manager(target)->clone_repository();
  EXPECT_TRUE(fs::exists(fs::path(target) / "README.md"));
  EXPECT_EQ(repos_.git(target, {"config", "core.filemode"}), "false");
  // The change of every file's inode time by chmod does not count as a change.
  EXPECT_EQ(repos_.git(target, {"config", "core.trustctime"}), "false");
  struct stat info {};
  ASSERT_EQ(::stat((target + "/README.md").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
  EXPECT_THAT(safe_directories(), ElementsAre(target));
  EXPECT_THAT(log.messages(logging::DEBUG),
              ElementsAre("Cloning repository team/app from " + repos_.origin_url() + " into " + target +
                              " (branch=main)",
                          "Setting file permissions for the cloned repository..."));
  EXPECT_TRUE(log.messages(logging::WARNING).empty());
}

TEST_F(RepoManagerClone, SkipsAFolderWhoseGitEntryIsAFolder) {
  const std::string target = dir("work/app");
  fs::create_directories(fs::path(target) / ".git");
  LogCapture log("rirorer.workflow.repo_manager");
  manager(target)->clone_repository();
  EXPECT_THAT(log.messages(), ElementsAre("Repository team/app already cloned at " + target + ", skipping clone"));
  EXPECT_EQ(github_.request_count(), 0u);
  EXPECT_TRUE(safe_directories().empty());
}

TEST_F(RepoManagerClone, AGitFileDoesNotCountAsAClone) {
  const std::string target = dir("work/app");
  repos_.dir().write("work/app/.git", "gitdir: elsewhere\n");
  EXPECT_ANY_THROW(manager(target)->clone_repository());  // git refuses the folder that is not empty
  EXPECT_EQ(github_.requests("GET", "/repos/team/app").size(), 1u);
  EXPECT_TRUE(safe_directories().empty());  // nothing after a failed clone
}

TEST_F(RepoManagerClone, WithoutAMainBranchTheRemotesDefaultIsCloned) {
  const std::string target = dir("work/app");
  LogCapture log("rirorer.workflow.repo_manager");
  manager(target, std::nullopt)->clone_repository();
  EXPECT_THAT(log.messages(logging::DEBUG).front(), HasSubstr("(branch=default)"));
  EXPECT_EQ(repos_.git(target, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
}

TEST_F(RepoManagerClone, AFailingFileModeSettingSkipsChmodButStillRegisters) {
  const auto real_git = process::find_program("git");
  ASSERT_TRUE(real_git);
  repos_.dir().write("bin/git", "#!/bin/sh\nif [ \"$1\" = config ] && [ \"$2\" = core.filemode ]; then exit 3; fi\n"
                                "exec " + *real_git + " \"$@\"\n");
  fs::permissions(repos_.dir().path() / "bin/git", fs::perms::owner_all);
  const std::string path = dir("bin") + ":" + std::getenv("PATH");
  rirorer::testing::ScopedEnv env_path("PATH", path.c_str());

  const std::string target = dir("work/app");
  LogCapture log("rirorer.workflow.repo_manager");
  manager(target)->clone_repository();
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre("Failed to set permissions for " + target +
                          ": Command 'git config core.filemode false' returned exit code 3"));
  struct stat info {};
  ASSERT_EQ(::stat((target + "/README.md").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & 0777, 0777u);  // chmod did not run
  EXPECT_THAT(safe_directories(), ElementsAre(target));
}

TEST_F(RepoManagerClone, EveryCloneAddsOneMoreSafeDirectoryEntry) {
  const std::string target = dir("work/app");
  manager(target)->clone_repository();
  fs::remove_all(target);
  manager(target)->clone_repository();
  EXPECT_THAT(safe_directories(), ElementsAre(target, target));
}

TEST_F(RepoManagerClone, TheLoggedCloneAddressCarriesNoCredentials) {
  auto git = std::make_shared<rirorer::testing::RecordingGitService>();
  auto provider = std::make_shared<rirorer::testing::FixedGitServiceProvider>(git);
  auto api = std::make_shared<rirorer::testing::RecordingGitApiService>();
  api->clone_url = "https://x-token-auth:secret-987@example.invalid/team/app.git";
  const std::string target = dir("plain");
  fs::create_directories(target);  // not a repository: the file-mode setting fails, and only warns
  LogCapture log("rirorer.workflow.repo_manager");
  RepoManager(provider, api, "team/app", "main", target).clone_repository();
  EXPECT_THAT(git->calls, ElementsAre("clone_repository(" + target + ", " + api->clone_url + ", main)"));
  EXPECT_EQ(log.messages(logging::DEBUG).front(),
            "Cloning repository team/app from https://example.invalid/team/app.git into " + target + " (branch=main)");
  EXPECT_FALSE(log.contains("secret-987"));
}

}  // namespace
}  // namespace rirorer::workflow

namespace rirorer::workflow {
namespace {

// The mock manager on a real clone: its commit makes nothing, while the
// operations it inherits act on the working copy.
TEST(RepoManagerWithNoServerPushOnAClone, CommitSkipsWhileAmendAndCheckoutActForReal) {
  rirorer::testing::GitRepoFixture repos;
  const std::string clone = repos.clone("app");
  repos.git(clone, {"branch", "side"});
  auto integration = std::make_shared<data::RepositoryIntegration>();
  integration->repo_name = "team/app";
  auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
  RepoManagerWithNoServerPush manager(provider, std::make_shared<rirorer::testing::RecordingGitApiService>(),
                                      "team/app", "main", clone);
  const std::string head = repos.git(clone, {"rev-parse", "HEAD"});
  repos.dir().write("app/README.md", "changed\n");
  repos.git(clone, {"add", "README.md"});

  EXPECT_EQ(manager.commit("skipped"), std::nullopt);
  EXPECT_EQ(repos.git(clone, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(repos.git(clone, {"diff", "--cached", "--name-only"}), "README.md");  // still staged

  EXPECT_EQ(manager.amend_commit(), std::nullopt);
  EXPECT_NE(repos.git(clone, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(repos.git(clone, {"log", "-1", "--format=%s"}), "first");  // the message is kept
  EXPECT_EQ(repos.git(clone, {"diff", "--cached", "--name-only"}), "");

  manager.checkout_branch("side");
  EXPECT_EQ(repos.git(clone, {"rev-parse", "--abbrev-ref", "HEAD"}), "side");
}

// What a later start sees in the folder. A removal cut short can leave a
// ".git" holding objects without HEAD or configuration: no repository.
TEST_F(RepoManagerClone, TellsAGitFolderThatIsNoRepository) {
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
    bool no_repository;
  };
  const Row rows[] = {
      {"no folder", [](const std::string&) {}, false},
      {"a folder without .git", [](const std::string& target) { fs::create_directories(target); }, false},
      {"a clone", [this](const std::string& target) { manager(target)->clone_repository(); }, false},
      {"a repository without a commit",
       [this](const std::string& target) { repos_.git(repos_.dir().path().string(), {"init", "-q", target}); }, false},
      {"a .git file", [](const std::string& target) {
         fs::create_directories(target);
         std::ofstream(target + "/.git") << "gitdir: elsewhere\n";
       }, false},
      {"a .git holding only objects",
       [](const std::string& target) { fs::create_directories(target + "/.git/objects/0c"); }, true},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = dir("work/app" + std::to_string(index++));
    row.make(target);
    EXPECT_EQ(manager(target)->holds_no_repository(), row.no_repository);
  }
}

// The folder leaves its path by one rename to a hidden sibling and is
// removed there; what such a removal cut short left there goes at the next
// clone of the folder, fresh or again.
TEST_F(RepoManagerClone, RemovesThroughAHiddenSiblingAndClearsWhatAKilledRemovalLeftThere) {
  const std::string target = dir("work/app");
  const fs::path aside = repos_.dir().path() / "work" / ".app.being-removed";
  fs::create_directories(aside / ".git" / "objects" / "0c");
  manager(target)->clone_repository();
  EXPECT_FALSE(fs::exists(aside));

  std::ofstream(target + "/LEFT.md") << "from the first clone\n";
  fs::create_directories(aside / ".git" / "objects" / "0c");
  manager(target)->clone_again();
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(fs::path(target) / "README.md"));
  EXPECT_FALSE(fs::exists(fs::path(target) / "LEFT.md"));
}

}  // namespace
}  // namespace rirorer::workflow
