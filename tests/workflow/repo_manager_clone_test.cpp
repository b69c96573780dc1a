// Clones through the repository manager: real git, a real hosting client
// against the loopback GitHub, the clone's set-up commands run for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "data/github_integration.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/process/process.hpp"
#include "testing/fake_github.hpp"
#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using customer_project_manager::FolderOwner;
using rirorer::testing::LogCapture;

class RepoManagerClone : public ::testing::Test {
 protected:
  void SetUp() override {
    github_.on("GET", "/repos/team/app", {FakeReply::json(200, {{"clone_url", repos_.origin_url()}})});
  }

  std::unique_ptr<RepoManager> manager(const std::string& dir, std::optional<std::string> main_branch = "main",
                                       FolderRename rename_into_place = nullptr) {
    auto integration = std::make_shared<data::RepositoryIntegration>();
    integration->repo_name = "team/app";
    integration->personal_access_token = "tok-clone-123456";
    auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
    auto api = std::make_shared<services::git::GithubApiService>(
        "tok-clone-123456", services::git::GithubApiServiceOptions{.http_client = std::make_shared<http::CurlHttpClient>(),
                                                                 .base_url = github_.base_url()});
    return std::make_unique<RepoManager>(provider, api, "team/app", std::move(main_branch), dir,
                                         std::move(rename_into_place));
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
  manager(target)->clone_repository(FolderOwner::Worker);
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
  manager(target)->clone_repository(FolderOwner::Worker);
  EXPECT_THAT(log.messages(), ElementsAre("Repository team/app already cloned at " + target + ", skipping clone"));
  // Only the address its transfers are held to.
  ASSERT_EQ(github_.request_count(), 1u);
  EXPECT_EQ(github_.requests()[0].path, "/repos/team/app");
  EXPECT_TRUE(safe_directories().empty());
}

// A clone an earlier process left, its origin rewritten by that task's
// code: the next process holds its transfers to the address the hosting
// service names, and a fetch that would go elsewhere fails naming both.
TEST_F(RepoManagerClone, ALeftCloneIsHeldToTheAddressTheHostingServiceNames) {
  const std::string target = dir("work/app");
  manager(target)->clone_repository(FolderOwner::Worker);
  const std::string other = repos_.add_origin("other");
  repos_.git(target, {"remote", "set-url", "origin", other});

  auto later = manager(target);
  later->clone_repository(FolderOwner::Worker);
  try {
    later->checkout_branch("feature");
    FAIL() << "the fetch went on";
  } catch (const services::git::GitCommandError& error) {
    EXPECT_THAT(error.what(),
                HasSubstr("would go to " + other + ", not to the remote recorded for it, " + repos_.origin_url()));
  }
}

// What a kill left beside a folder (the hidden siblings where a clone is
// made and a folder removed) is removed, and said so, only beside the
// worker's own folder: beside the operator's, a sibling of that name may be
// another program's. A folder whose ".git" is a file (a linked worktree) is
// a repository: nothing is cloned there, and nothing beside it is touched.
TEST_F(RepoManagerClone, ClearsWhatAKillLeftBesideOnlyTheWorkersOwnFolder) {
  const std::string kSiblings[] = {".app~cloning", ".app~being-removed", ".app.being-removed"};
  struct Row {
    const char* name;
    FolderOwner owner;
    std::function<void(const std::string&)> make;
    const char* error;  // a part of the clone's error; null: none
    bool siblings_stay;
    bool cloned;
  };
  const Row rows[] = {
      {"the operator's linked worktree", FolderOwner::Operator,
       [this](const std::string& target) {
         const std::string main_checkout = repos_.clone("operators/app");
         repos_.git(main_checkout, {"worktree", "add", "-q", target});
       },
       nullptr, true, false},
      {"the worker's folder whose .git is a file", FolderOwner::Worker,
       [](const std::string& target) {
         fs::create_directories(target);
         std::ofstream(target + "/.git") << "gitdir: elsewhere\n";
       },
       nullptr, true, false},
      {"the operator's empty folder", FolderOwner::Operator,
       [](const std::string& target) { fs::create_directories(target); },
       "/work/.app~cloning is in the way of the clone of ", true, false},
      {"the worker's empty folder", FolderOwner::Worker,
       [](const std::string& target) { fs::create_directories(target); }, nullptr, false, true},
  };
  const std::string target = dir("work/app");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(repos_.dir().path() / "work");
    fs::remove_all(repos_.dir().path() / "operators");
    row.make(target);
    for (const std::string& sibling : kSiblings)
      repos_.dir().write("work/" + sibling + "/other.txt", "another program's\n");
    const std::size_t requests_before = github_.request_count();
    LogCapture log("rirorer.workflow.repo_manager");

    std::string error;
    try {
      manager(target)->clone_repository(row.owner);
    } catch (const std::exception& e) {
      error = e.what();
    }

    if (row.error) {
      EXPECT_THAT(error, HasSubstr(row.error));
      EXPECT_EQ(github_.request_count(), requests_before);
    } else {
      EXPECT_EQ(error, "");
    }
    for (const std::string& sibling : kSiblings) {
      const fs::path left = repos_.dir().path() / "work" / sibling;
      EXPECT_EQ(fs::exists(left / "other.txt"), row.siblings_stay) << sibling;
      EXPECT_EQ(log.contains("Removed " + left.string() + ", left by a clone or removal cut short"), !row.siblings_stay)
          << sibling;
    }
    if (row.cloned) {
      EXPECT_EQ(repos_.git(target, {"status", "--porcelain"}), "");
    }
    if (!row.cloned && !row.error) {
      EXPECT_THAT(log.messages(), ElementsAre("Repository team/app already cloned at " + target + ", skipping clone"));
      // A folder of the worker's asks only for the address its transfers
      // are held to.
      EXPECT_EQ(github_.request_count(), requests_before + (row.owner == FolderOwner::Worker ? 1 : 0));
    }
  }
}

// A folder at the repository's name that cannot take the clone by one
// rename is refused, naming it and what to do, and no clone is left beside
// it: a symbolic link (here to an empty folder), and a mount point, whose
// rename the system refuses as busy (answered here by the rename given to
// the manager: a test cannot mount without privileges).
TEST_F(RepoManagerClone, ALinkOrAMountPointIsRefusedNamingItAndNoCloneIsLeft) {
  const std::string target = dir("work/app");
  const fs::path aside = repos_.dir().path() / "work" / ".app~cloning";
  const fs::path elsewhere = repos_.dir().path() / "disk" / "app";
  const FolderRename busy_at_the_folder = [target](const std::string& from, const std::string& to) {
    if (to == target) return std::make_error_code(std::errc::device_or_resource_busy);
    std::error_code failed;
    fs::rename(from, to, failed);
    return failed;
  };
  struct Row {
    const char* name;
    std::function<void()> make;
    FolderRename rename;
    std::string error;
    bool link = false;
  };
  const Row rows[] = {
      {"a link to an empty folder",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(fs::path(target).parent_path());
         fs::create_directory_symlink(elsewhere, target);
       },
       nullptr,
       target + " is a symbolic link (to " + elsewhere.string() +
           "): a clone is made beside its folder and moved into it whole, which a link cannot take; put an empty "
           "folder in its place, or the work folder itself where the link points",
       true},
      {"an empty mount point", [&] { fs::create_directories(target); }, busy_at_the_folder,
       target + " is a mount point: a clone is made beside its folder and moved into it whole, which a mount point "
                "cannot take; unmount it and leave an empty folder there, or mount the disk at the work folder itself"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(repos_.dir().path() / "work");
    fs::remove_all(repos_.dir().path() / "disk");
    row.make();
    std::string error;
    try {
      manager(target, "main", row.rename)->clone_repository(FolderOwner::Worker);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, row.error);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(safe_directories().empty());
    EXPECT_EQ(fs::is_symlink(target), row.link);
  }
}

// The clone takes its folder's name already shared: the file modes and inode
// times ignored and every file open to all, made in the clone aside, so
// that a kill just after the rename leaves no clone without them (every
// later task skips a folder that holds a clone).
TEST_F(RepoManagerClone, TheCloneIsSharedAsideBeforeItTakesItsFoldersName) {
  const std::string target = dir("work/app");
  std::string seen;
  const FolderRename looking = [&](const std::string& from, const std::string& to) {
    const auto setting = [&](const char* key) {
      return process::run({.argv = {"git", "-C", from, "config", key}}).stdout_text;
    };
    struct stat info {};
    const bool open_to_all = ::stat((from + "/README.md").c_str(), &info) == 0 && (info.st_mode & 0777) == 0777;
    seen = "filemode=" + setting("core.filemode") + "trustctime=" + setting("core.trustctime") +
           "open to all=" + (open_to_all ? "yes" : "no");
    std::error_code failed;
    fs::rename(from, to, failed);
    return failed;
  };
  manager(target, "main", looking)->clone_repository(FolderOwner::Worker);
  EXPECT_EQ(seen, "filemode=false\ntrustctime=false\nopen to all=yes");
  EXPECT_TRUE(fs::exists(fs::path(target) / "README.md"));
}

TEST_F(RepoManagerClone, WithoutAMainBranchTheRemotesDefaultIsCloned) {
  const std::string target = dir("work/app");
  LogCapture log("rirorer.workflow.repo_manager");
  manager(target, std::nullopt)->clone_repository(FolderOwner::Worker);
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
  manager(target)->clone_repository(FolderOwner::Worker);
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
  manager(target)->clone_repository(FolderOwner::Worker);
  fs::remove_all(target);
  manager(target)->clone_repository(FolderOwner::Worker);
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
  RepoManager(provider, api, "team/app", "main", target).clone_repository(FolderOwner::Worker);
  EXPECT_THAT(git->calls, ElementsAre("clone_repository(" + dir(".plain~cloning") + ", " + api->clone_url + ", main)"));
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
      {"a clone", [this](const std::string& target) { manager(target)->clone_repository(FolderOwner::Worker); }, false},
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
// clone of the folder, fresh or again, at the name earlier versions used too.
TEST_F(RepoManagerClone, RemovesThroughAHiddenSiblingAndClearsWhatAKilledRemovalLeftThere) {
  for (const char* sibling : {".app~being-removed", ".app.being-removed"}) {
    SCOPED_TRACE(sibling);
    const std::string target = dir("work/app");
    fs::remove_all(target);
    const fs::path aside = repos_.dir().path() / "work" / sibling;
    fs::create_directories(aside / ".git" / "objects" / "0c");
    manager(target)->clone_repository(FolderOwner::Worker);
    EXPECT_FALSE(fs::exists(aside));

    std::ofstream(target + "/LEFT.md") << "from the first clone\n";
    fs::create_directories(aside / ".git" / "objects" / "0c");
    LogCapture log("rirorer.workflow.repo_manager");
    manager(target)->clone_again();
    EXPECT_FALSE(fs::exists(aside));
    // Only the leftover is said to be one; the folder removed on purpose is not.
    EXPECT_THAT(log.messages(logging::INFO),
                ::testing::Contains("Removed " + aside.string() + ", left by a clone or removal cut short"));
    const std::vector<std::string> lines = log.messages();
    const auto says_left = [](const std::string& line) { return line.find(", left by a clone") != std::string::npos; };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), says_left), 1);
    EXPECT_TRUE(fs::exists(fs::path(target) / "README.md"));
    EXPECT_FALSE(fs::exists(fs::path(target) / "LEFT.md"));
  }
}

// A clone takes its folder's name only whole: git clones into a hidden
// sibling, the set-up runs there, and one rename moves it into place. A git
// that a kill ends after it has written files leaves the folder as it was;
// the next clone clears what it left aside. Only nothing or an empty folder
// (the one the workspace resolution makes) is replaced.
TEST_F(RepoManagerClone, AClonePutsOnlyAWholeCloneAtTheFoldersName) {
  const auto real_git = process::find_program("git");
  ASSERT_TRUE(real_git);
  // A git whose clone is killed once it has written the work tree, while
  // the file `kill-clone` is there.
  const fs::path marker = repos_.dir().path() / "kill-clone";
  // In the clone's folder, the state a `git clone` killed during its
  // checkout leaves: no index, the index's lock.
  repos_.dir().write("bin/git", "#!/bin/sh\n"
                                "if [ \"$1\" = clone ] && rm " + marker.string() + " 2>/dev/null; then\n"
                                "  \"" + *real_git + "\" \"$@\" && rm .git/index && touch .git/index.lock"
                                " && kill -KILL $$\n"
                                "fi\n"
                                "exec \"" + *real_git + "\" \"$@\"\n");
  fs::permissions(repos_.dir().path() / "bin/git", fs::perms::owner_all);
  const std::string path = dir("bin") + ":" + std::getenv("PATH");
  rirorer::testing::ScopedEnv env_path("PATH", path.c_str());
  const std::string target = dir("work/app");
  const fs::path aside = repos_.dir().path() / "work" / ".app~cloning";

  struct Row {
    const char* name;
    std::function<void()> before;
    const char* error;  // a part of the clone's error; null: none
    bool then_clones = false;  // a second clone follows the failed one
  };
  const Row rows[] = {
      {"no folder", [] {}, nullptr},
      {"the resolver's empty folder", [&] { fs::create_directories(target); }, nullptr},
      {"git killed during the checkout",
       [&] {
         fs::create_directories(target);
         std::ofstream(marker.string()) << "";
       },
       "Git was ended by signal 9", true},
      {"what a killed clone left aside", [&] {
         fs::create_directories(target);
         fs::create_directories(aside / ".git" / "objects" / "0c");
         std::ofstream(aside / "README.md") << "half\n";
       }, nullptr},
      {"a folder with content", [&] {
         fs::create_directories(target);
         std::ofstream(target + "/NOTES.md") << "mine\n";
       }, " is not an empty folder and holds no clone: a clone goes only into an empty folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(repos_.dir().path() / "work");
    process::run({.argv = {"git", "config", "--global", "--unset-all", "safe.directory"}});
    const auto content_before = [&] {
      std::vector<std::string> names;
      std::error_code missing;
      for (const auto& entry : fs::directory_iterator(target, missing)) names.push_back(entry.path().filename());
      return names;
    };
    row.before();
    const std::vector<std::string> before = content_before();

    std::string error;
    try {
      manager(target)->clone_repository(FolderOwner::Worker);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (row.error) {
      EXPECT_THAT(error, HasSubstr(row.error));
      EXPECT_EQ(content_before(), before);  // the folder as it was
      EXPECT_TRUE(safe_directories().empty());
      if (!row.then_clones) continue;
      // The next clone clears what the kill left aside.
      EXPECT_TRUE(fs::exists(aside / ".git" / "index.lock"));
      EXPECT_TRUE(fs::exists(aside / "README.md"));
      error.clear();
      try {
        manager(target)->clone_repository(FolderOwner::Worker);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(repos_.git(target, {"status", "--porcelain"}), "");
    EXPECT_EQ(repos_.git(target, {"config", "core.filemode"}), "false");
    EXPECT_FALSE(fs::exists(fs::path(target) / ".git" / "index.lock"));
    EXPECT_THAT(safe_directories(), ElementsAre(target));
    EXPECT_FALSE(fs::exists(aside));
  }
}

// What a killed clone left aside and cannot be removed (a git of a worker
// killed alone may still write there) fails the clone, naming it; the
// folder stays as it was. Permissions do not bind the superuser (CI runs
// the tests as root): the clone runs as an ordinary user.
TEST_F(RepoManagerClone, ALeftoverThatCannotBeRemovedFailsTheCloneNamingIt) {
  const fs::path work = repos_.dir().path() / "work";
  const std::string target = dir("work/app");
  const fs::path aside = work / ".app~cloning";
  fs::create_directories(aside / ".git" / "locked");
  std::ofstream(aside / ".git" / "locked" / "index") << "";
  fs::create_directories(target);
  const auto open_to_all = fs::perms::all;
  fs::permissions(repos_.dir().path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(work, open_to_all);
  fs::permissions(target, open_to_all);
  fs::permissions(aside, open_to_all);
  fs::permissions(aside / ".git", open_to_all);
  auto repo = manager(target);
  process::testing::as_unprivileged_user([&] {
    try {
      repo->clone_repository(FolderOwner::Worker);
      ADD_FAILURE() << "the clone went on";
    } catch (const core::OSError& error) {
      EXPECT_THAT(error.what(), HasSubstr("Cannot remove " + aside.string() + ", left by a clone or removal cut short"));
    }
  });
  EXPECT_EQ(github_.request_count(), 0u);
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_TRUE(fs::exists(aside / ".git" / "locked" / "index"));
}

}  // namespace
}  // namespace rirorer::workflow

namespace rirorer::workflow {
namespace {

// The signs of a checkout that git did not finish, as a later start sees
// the folder: a `git clone` killed while it wrote the work tree leaves HEAD
// on the fetched commit, no index and the index's lock. A lock beside the
// index is no such sign: a git that ended or runs there left it.
TEST_F(RepoManagerClone, TellsACheckoutThatGitDidNotFinish) {
  const std::string kIndexMissing = "HEAD names a commit while .git/index is missing";
  const std::string kLockLeft = ".git/index.lock is left while no git of this worker runs there";
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
    std::optional<std::string> signs;
    bool lock = false;  // index_lock_left
  };
  const auto clone = [this](const std::string& target) { manager(target)->clone_repository(FolderOwner::Worker); };
  const Row rows[] = {
      {"no folder", [](const std::string&) {}, std::nullopt},
      {"a folder without .git", [](const std::string& target) { fs::create_directories(target); }, std::nullopt},
      {"a finished clone", clone, std::nullopt},
      {"a repository without a commit (no index either)",
       [this](const std::string& target) { repos_.git(repos_.dir().path().string(), {"init", "-q", target}); },
       std::nullopt},
      {"a .git file", [](const std::string& target) {
         fs::create_directories(target);
         std::ofstream(target + "/.git") << "gitdir: elsewhere\n";
       }, std::nullopt},
      {"the index missing", [&](const std::string& target) {
         clone(target);
         fs::remove(target + "/.git/index");
       }, kIndexMissing},
      {"the index's lock left", [&](const std::string& target) {
         clone(target);
         std::ofstream(target + "/.git/index.lock") << "";
       }, std::nullopt, true},
      {"a checkout killed midway", [&](const std::string& target) {
         clone(target);
         fs::rename(target + "/.git/index", target + "/.git/index.lock");
         fs::remove(target + "/README.md");
       }, kIndexMissing + " and " + kLockLeft, true},
      {"a lock beside no commit", [this](const std::string& target) {
         repos_.git(repos_.dir().path().string(), {"init", "-q", target});
         std::ofstream(target + "/.git/index.lock") << "";
       }, std::nullopt, true},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = dir("work/checkout" + std::to_string(index++));
    row.make(target);
    EXPECT_EQ(manager(target)->unfinished_checkout(), row.signs);
    EXPECT_EQ(manager(target)->index_lock_left(), row.lock);
  }
}

TEST(CloneWorkNames, AreTheHiddenSiblingsOfAnyFolder) {
  for (const char* name : {".app~cloning", ".app~being-removed", "..github~cloning", ".~cloning"})
    EXPECT_TRUE(is_clone_work_name(name)) << name;
  for (const char* name : {"app", ".app", "app~cloning", ".app.being-removed", ".app~cloning.old", ".github"})
    EXPECT_FALSE(is_clone_work_name(name)) << name;
}

}  // namespace
}  // namespace rirorer::workflow
