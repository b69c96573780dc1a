// The clone inspector on real clones: a bare origin, a clone of it, and the
// origin URL or remote-tracking refs changed to the case under test. Git runs
// with a private HOME and without the machine's system configuration.
#include "workflow/customer_project_manager/clone_inspector.hpp"
#include "workflow/customer_project_manager/clone_inspector_detail.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fake_platform.hpp"
#include "testing/loopback.hpp"
#include "support/process/process.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/customer_project_manager/test_support.hpp"
#include "testing/log_capture.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

namespace fs = std::filesystem;
using data::GitProvider;
using data::GitRemoteStrategy;
using rirorer::testing::ScopedEnv;
using rirorer::testing::TempDir;
using testing::error_of;

constexpr const char* kCloneInspectorLogger = "rirorer.workflow.customer_project_manager.clone_inspector";

// git with a fixed identity and branch name; the test fails when git does.
std::string git(const std::string& cwd, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-c", "user.name=Fixture", "-c", "user.email=fixture@example.com",
                                   "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = process::run({.argv = argv, .cwd = cwd}, std::chrono::seconds(60));
  EXPECT_TRUE(result.ok()) << fmt::format("{}", fmt::join(args, " ")) << ": " << result.stderr_text;
  return result.stdout_text;
}

class GitClone : public ::testing::Test {
 protected:
  GitClone() {
    fs::create_directories(home_);
    seed_ = (tmp_.path() / "seed").string();
    origin_ = (tmp_.path() / "origin.git").string();
    clone_ = (tmp_.path() / "clone").string();
  }

  // A bare origin with main (its HEAD) and the extra branches, and a clone
  // of it (origin/HEAD follows the bare HEAD).
  void clone(const std::vector<std::string>& extra_branches = {}) {
    git(tmp_.str(), {"init", "-q", "seed"});
    git(seed_, {"commit", "-q", "--allow-empty", "-m", "first"});
    for (const auto& branch : extra_branches) git(seed_, {"branch", branch});
    git(tmp_.str(), {"clone", "-q", "--bare", seed_, origin_});
    git(tmp_.str(), {"clone", "-q", origin_, clone_});
  }

  TempDir tmp_;
  std::string home_ = (tmp_.path() / "home").string();
  std::string xdg_ = (tmp_.path() / "home" / ".config").string();
  ScopedEnv env_home_{"HOME", home_.c_str()};
  ScopedEnv env_xdg_{"XDG_CONFIG_HOME", xdg_.c_str()};
  ScopedEnv env_nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv env_global_{"GIT_CONFIG_GLOBAL", nullptr};
  ScopedEnv env_git_dir_{"GIT_DIR", nullptr};
  ScopedEnv env_prompt_{"GIT_TERMINAL_PROMPT", nullptr};
  ScopedEnv env_askpass_{"GIT_ASKPASS", nullptr};
  ScopedEnv env_ssh_askpass_{"SSH_ASKPASS", nullptr};
  ScopedEnv env_author_{"GIT_AUTHOR_NAME", nullptr};
  ScopedEnv env_committer_{"GIT_COMMITTER_NAME", nullptr};
  std::string seed_, origin_, clone_;
};

// ---- origin URLs ----

struct OriginCase {
  std::string url;
  std::string repo_name;
  GitProvider provider;
};

std::ostream& operator<<(std::ostream& os, const OriginCase& c) { return os << c.url; }

class OriginUrl : public GitClone, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginUrl, GivesRepositoryPathAndProvider) {
  clone();
  git(clone_, {"remote", "set-url", "origin", GetParam().url});

  const auto integration = GitCloneInspector().derive_integration(clone_, std::nullopt, GitRemoteStrategy::HOST);

  EXPECT_EQ(integration.repo_name, GetParam().repo_name);
  EXPECT_EQ(integration.provider, GetParam().provider);
  EXPECT_EQ(integration.main_branch, "main");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OriginUrl,
    ::testing::Values(OriginCase{"https://github.com/team/app", "team/app", GitProvider::GITHUB},
                      OriginCase{"https://github.com/team/app/", "team/app", GitProvider::GITHUB},
                      OriginCase{"https://github.com/team/app.git", "team/app", GitProvider::GITHUB},
                      OriginCase{"https://github.com/team/app.git/", "team/app", GitProvider::GITHUB},
                      OriginCase{"http://git.internal:8080/group/sub/app.git", "group/sub/app", GitProvider::GITHUB},
                      OriginCase{"git@github.com:team/app.git", "team/app", GitProvider::GITHUB},
                      OriginCase{"git@bitbucket.org:team/app.git", "team/app", GitProvider::BITBUCKET},
                      OriginCase{"ssh://git@bitbucket.org:7999/team/app.git", "team/app", GitProvider::BITBUCKET},
                      OriginCase{"https://x-token-auth:s3cret@bitbucket.org/team/app.git", "team/app",
                                 GitProvider::BITBUCKET},
                      OriginCase{"https://code.BitBucket.ORG.example.com/team/app", "team/app",
                                 GitProvider::BITBUCKET},
                      OriginCase{"https://gitlab.example.com/group/sub/app.git", "group/sub/app",
                                 GitProvider::GITHUB}));

struct RemoteCase {
  std::string url;
  std::string host;
  std::string repo_name;
};

std::ostream& operator<<(std::ostream& os, const RemoteCase& c) { return os << c.url; }

class ParseRemote : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(ParseRemote, SplitsHostAndPath) {
  const auto [host, repo_name] = _parse_remote(GetParam().url);
  EXPECT_EQ(host, GetParam().host);
  EXPECT_EQ(repo_name, GetParam().repo_name);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseRemote,
    ::testing::Values(RemoteCase{"git@example.com:team/app.git", "example.com", "team/app"},
                      RemoteCase{"ssh://git@example.com:7999/team/app.git", "example.com:7999", "team/app"},
                      RemoteCase{"https://user:pw@example.com/team/app.git", "user:pw@example.com", "team/app"},
                      RemoteCase{"https://example.com/group/sub/app.git/", "example.com", "group/sub/app"}));

class RejectedRemote : public ::testing::TestWithParam<std::string> {};

TEST_P(RejectedRemote, IsNamedInTheError) {
  EXPECT_EQ(error_of<core::InvalidValueError>([&] { _parse_remote(GetParam()); }),
            "Could not parse repo name from remote URL: " + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Forms, RejectedRemote,
                         ::testing::Values("deploy@example.com:team/app.git", "ssh://example.com/team/app.git",
                                           "/srv/git/app.git", "file:///srv/git/app.git",
                                           "HTTPS://github.com/team/app.git"));

// An origin that cannot be read may still carry a token: the message names
// the URL without it.
TEST(RejectedRemoteWithCredentials, LeavesTheCredentialsOut) {
  const std::string message = error_of<core::InvalidValueError>(
      [] { _parse_remote("HTTPS://x-token-auth:s3cret@bitbucket.org/team/app.git"); });
  EXPECT_EQ(message, "Could not parse repo name from remote URL: HTTPS://bitbucket.org/team/app.git");
  EXPECT_EQ(error_of<core::InvalidValueError>([] { _parse_remote("https://ghp_token@github.com"); }),
            "Could not parse repo name from remote URL: https://github.com");
}

// ---- the whole record ----

TEST_F(GitClone, DerivesTheRecordAndLogsNoSecret) {
  clone();
  git(clone_, {"remote", "set-url", "origin", "https://x-token-auth:s3cret@bitbucket.org/team/app.git"});
  git(clone_, {"config", "user.name", "Ada Lovelace"});
  git(clone_, {"config", "user.email", "ada@example.com"});
  tmp_.write("clone/Procfile", "web: run\n");
  const std::string config_before = tmp_.read("clone/.git/config");
  rirorer::testing::LogCapture log(kCloneInspectorLogger);

  const auto integration = GitCloneInspector().derive_integration(clone_, "tok-123", GitRemoteStrategy::PAT);

  data::RepositoryIntegration expected;
  expected.repo_name = "team/app";
  expected.main_branch = "main";
  expected.provider = GitProvider::BITBUCKET;
  expected.startup_file = "Procfile";
  expected.committerName = "Ada Lovelace";
  expected.committerEmail = "ada@example.com";
  expected.personal_access_token = "tok-123";
  expected.git_remote_strategy = GitRemoteStrategy::PAT;
  EXPECT_EQ(integration, expected);
  ASSERT_EQ(log.logged_lines().size(), 1u);
  EXPECT_EQ(log.logged_lines()[0].level, logging::DEBUG_UI);
  EXPECT_EQ(log.logged_lines()[0].message, "Derived repo from clone " + clone_ +
                                        ": repo_name=team/app, provider=BITBUCKET, main_branch=main, "
                                        "startup_file=Procfile, strategy=pat");
  // Reading never writes: the clone's configuration is untouched.
  EXPECT_EQ(tmp_.read("clone/.git/config"), config_before);
}

TEST_F(GitClone, MissingIdentityTokenAndStartupFileStayAbsent) {
  clone();
  git(clone_, {"remote", "set-url", "origin", "https://github.com/team/app.git"});
  git(clone_, {"config", "user.email", ""});
  rirorer::testing::LogCapture log(kCloneInspectorLogger);

  const auto integration = GitCloneInspector().derive_integration(clone_, std::nullopt, GitRemoteStrategy::HOST);

  EXPECT_EQ(integration.committerName, std::nullopt);
  EXPECT_EQ(integration.committerEmail, std::nullopt);
  EXPECT_EQ(integration.personal_access_token, std::nullopt);
  EXPECT_EQ(integration.startup_file, std::nullopt);
  EXPECT_EQ(integration.git_remote_strategy, GitRemoteStrategy::HOST);
  ASSERT_EQ(log.logged_lines().size(), 1u);
  EXPECT_EQ(log.logged_lines()[0].message, "Derived repo from clone " + clone_ +
                                        ": repo_name=team/app, provider=GITHUB, main_branch=main, "
                                        "startup_file=None, strategy=host");
}

// ---- default branch ----

TEST_F(GitClone, DefaultBranchFollowsOriginHeadSplitAtTheFirstSlash) {
  clone({"release/2.x"});
  git(clone_, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/release/2.x"});
  EXPECT_EQ(_default_branch(clone_), "release/2.x");
}

TEST_F(GitClone, WithoutOriginHeadMainComesBeforeMaster) {
  clone({"master"});
  git(clone_, {"remote", "set-head", "origin", "-d"});
  EXPECT_EQ(_default_branch(clone_), "main");

  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});
  EXPECT_EQ(_default_branch(clone_), "master");
}

TEST_F(GitClone, LastTheRemoteIsAskedForItsHeadBranch) {
  clone({"develop"});
  git(origin_, {"symbolic-ref", "HEAD", "refs/heads/develop"});
  git(clone_, {"remote", "set-head", "origin", "-d"});
  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});
  EXPECT_EQ(_default_branch(clone_), "develop");
}

// An upload program the clone's configuration names for a local origin
// (where git runs it itself) never runs: git's own answers the query.
TEST_F(GitClone, TheRemoteQueryRunsNoUploadProgramTheCloneNames) {
  clone({"develop"});
  git(origin_, {"symbolic-ref", "HEAD", "refs/heads/develop"});
  git(clone_, {"remote", "set-head", "origin", "-d"});
  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});
  const fs::path ran = tmp_.path() / "planted.ran";
  const fs::path planted = tmp_.write("planted.sh", "#!/bin/sh\ntouch '" + ran.string() + "'\nexec git-upload-pack \"$@\"\n");
  fs::permissions(planted, fs::perms::owner_all);
  git(clone_, {"config", "remote.origin.uploadpack", planted.string()});

  EXPECT_EQ(_default_branch(clone_), "develop");
  EXPECT_FALSE(fs::exists(ran)) << "the clone's upload program ran";
}

TEST_F(GitClone, NoBranchAnywhereFails) {
  clone({"develop"});
  git(origin_, {"symbolic-ref", "HEAD", "refs/heads/gone"});  // "HEAD branch: (unknown)"
  git(clone_, {"remote", "set-head", "origin", "-d"});
  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});
  const std::string message = "Could not determine the default branch for the clone at '" + clone_ +
                              "': origin/HEAD is not set, neither origin/main nor origin/master exist, and 'git "
                              "remote show origin' did not report a HEAD branch.";
  EXPECT_EQ(error_of<core::RuntimeError>([&] { _default_branch(clone_); }), message);

  // A remote that cannot be reached counts as no answer.
  git(clone_, {"remote", "set-url", "origin", (tmp_.path() / "nowhere.git").string()});
  EXPECT_EQ(error_of<core::RuntimeError>([&] { _default_branch(clone_); }), message);
}

// The remote query runs over loopback HTTP against a bare repository served
// as static files (git's "dumb" protocol).
TEST_F(GitClone, RemoteQueryOverHttp) {
  clone({"develop"});
  git(origin_, {"symbolic-ref", "HEAD", "refs/heads/develop"});
  git(origin_, {"update-server-info"});
  http::loopback::LoopbackServer server([&](httplib::Server& s) { s.set_mount_point("/team/app.git", origin_); });
  git(clone_, {"remote", "set-url", "origin", server.url("/team/app.git")});
  git(clone_, {"remote", "set-head", "origin", "-d"});
  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});

  const auto integration = derive_repo_integration(clone_, std::nullopt, GitRemoteStrategy::HOST);

  EXPECT_EQ(integration.repo_name, "team/app");
  EXPECT_EQ(integration.main_branch, "develop");
}

// The operator's checkout is the repository's too: a proxy its
// configuration names, also scoped to the origin's address or as the
// remote's own, gets no request of the remote query, and neither does TLS
// turned off there change it.
TEST_F(GitClone, TheRemoteQueryGoesThroughNoProxyTheCloneNames) {
  clone({"develop"});
  git(origin_, {"symbolic-ref", "HEAD", "refs/heads/develop"});
  git(origin_, {"update-server-info"});
  http::loopback::LoopbackServer server([&](httplib::Server& s) { s.set_mount_point("/team/app.git", origin_); });
  const std::string url = server.url("/team/app.git");
  git(clone_, {"remote", "set-url", "origin", url});
  git(clone_, {"remote", "set-head", "origin", "-d"});
  git(clone_, {"update-ref", "-d", "refs/remotes/origin/main"});
  rirorer::testing::FakePlatform proxy;
  proxy.set_default_reply(rirorer::testing::FakeReply::text(502, "Bad Gateway\n"));
  for (const std::string& key :
       {std::string("http.proxy"), "http." + url + ".proxy", std::string("remote.origin.proxy")})
    git(clone_, {"config", key, proxy.base_url()});
  git(clone_, {"config", "http.sslVerify", "false"});
  const ScopedEnv no_proxy{"NO_PROXY", nullptr};
  const ScopedEnv no_lower_proxy{"no_proxy", nullptr};

  EXPECT_EQ(_default_branch(clone_), "develop");
  EXPECT_TRUE(proxy.requests().empty()) << "the clone's proxy got " << proxy.requests().size() << " requests";
}

// A server that asks for credentials: git must give up at once instead of
// prompting, and say why.
TEST_F(GitClone, CredentialPromptsAreOff) {
  clone();
  http::loopback::LoopbackServer server([](httplib::Server& s) {
    s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"git\"");
    });
  });
  git(clone_, {"remote", "set-url", "origin", server.url("/team/app.git")});

  const std::string message = error_of<core::RuntimeError>([&] { _git(clone_, {"remote", "show", "origin"}); });

  EXPECT_THAT(message, ::testing::StartsWith("git remote show origin failed in " + clone_ + ": "));
  EXPECT_THAT(message, ::testing::HasSubstr("terminal prompts disabled"));
}

// ---- failures before the record ----

TEST_F(GitClone, CloneWithoutOriginFailsOnTheFirstGitStep) {
  clone();
  git(clone_, {"remote", "remove", "origin"});
  const std::string message =
      error_of<core::RuntimeError>([&] { derive_repo_integration(clone_, std::nullopt, GitRemoteStrategy::HOST); });
  EXPECT_THAT(message, ::testing::StartsWith("git remote get-url origin failed in " + clone_ + ": "));
  EXPECT_THAT(message, ::testing::HasSubstr("origin"));
}

TEST_F(GitClone, FolderOutsideAnyWorkTreeFailsWithoutValidation) {
  const std::string plain = (tmp_.path() / "plain").string();
  fs::create_directories(plain);
  EXPECT_THAT(
      error_of<core::RuntimeError>([&] { derive_repo_integration(plain, std::nullopt, GitRemoteStrategy::HOST); }),
      ::testing::StartsWith("git remote get-url origin failed in " + plain + ": fatal: not a git repository"));
}

TEST_F(GitClone, ValidationComesFirst) {
  const std::string file = tmp_.write("a-file", "x").string();
  EXPECT_EQ(error_of<core::InvalidValueError>(
                [&] { GitCloneInspector().derive_integration(file, std::nullopt, GitRemoteStrategy::HOST); }),
            "Project path does not exist or is not a directory: " + file);
  const std::string plain = (tmp_.path() / "plain").string();
  fs::create_directories(plain);
  EXPECT_EQ(error_of<core::InvalidValueError>(
                [&] { GitCloneInspector().derive_integration(plain, std::nullopt, GitRemoteStrategy::HOST); }),
            "Project path '" + plain +
                "' is not a git clone (no .git found). Self-hosted mode requires the repo to be already cloned.");
}

// ---- startup file ----

struct StartupCase {
  std::string name;
  std::vector<std::string> files;    // created as regular files
  std::vector<std::string> folders;  // created as folders
  std::optional<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const StartupCase& c) { return os << c.name; }

class StartupFile : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFile, FirstCandidateAtTheTopLevel) {
  TempDir dir;
  for (const auto& file : GetParam().files) dir.write(file, "#!/bin/sh\n");
  for (const auto& folder : GetParam().folders) fs::create_directories(dir.path() / folder);
  EXPECT_EQ(_autodetect_startup_file(dir.str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFile,
    ::testing::Values(StartupCase{"none", {}, {}, std::nullopt},
                      StartupCase{"all_three", {"Procfile", "start.sh", "run.sh"}, {}, "run.sh"},
                      StartupCase{"start_before_procfile", {"Procfile", "start.sh"}, {}, "start.sh"},
                      StartupCase{"folder_passed_over", {"Procfile"}, {"run.sh"}, "Procfile"},
                      StartupCase{"sub_folder_not_searched", {"app/run.sh"}, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(StartupFileLink, LinkToARegularFileCounts) {
  TempDir dir;
  dir.write("scripts/boot.sh", "#!/bin/sh\n");
  fs::create_symlink(dir.path() / "scripts" / "boot.sh", dir.path() / "start.sh");
  fs::create_symlink(dir.path() / "scripts", dir.path() / "run.sh");
  EXPECT_EQ(_autodetect_startup_file(dir.str()), "start.sh");
}

// ---- the start-up check of the given clones ----

// The runner is matched as the task-time resolution matches it; it is left
// to the task when a clone's name cannot be read from its origin.
struct GivenClonesCase {
  std::string name;
  std::optional<std::string> runner_repo;
  bool second_clone_without_origin;
  std::string error;  // empty: passes
};

std::ostream& operator<<(std::ostream& os, const GivenClonesCase& c) { return os << c.name; }

class GivenClones : public GitClone, public ::testing::WithParamInterface<GivenClonesCase> {};

TEST_P(GivenClones, RunnerAmongTheClones) {
  const GivenClonesCase& c = GetParam();
  clone();
  git(clone_, {"remote", "set-url", "origin", "git@github.com:team/app.git"});
  const std::string other = (tmp_.path() / "other").string();
  git(tmp_.str(), {"init", "-q", "other"});
  if (!c.second_clone_without_origin) git(other, {"remote", "add", "origin", "https://github.com/team/api.git"});
  const auto check = [&] { check_given_clones({clone_, other}, c.runner_repo); };
  if (c.error.empty()) {
    EXPECT_NO_THROW(check());
  } else {
    EXPECT_EQ(error_of<core::InvalidValueError>(check), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runners, GivenClones,
    ::testing::Values(GivenClonesCase{"no_runner", std::nullopt, false, ""},
                      GivenClonesCase{"empty_runner", "", false, ""},
                      GivenClonesCase{"full_name", "team/app", false, ""},
                      GivenClonesCase{"short_name", "api", false, ""},
                      GivenClonesCase{"short_name_under_another_owner", "elsewhere/app", false, ""},
                      GivenClonesCase{"none_of_them", "team/web", false,
                                      "--runner-repo 'team/web' not found among clones: ['app', 'api']"},
                      GivenClonesCase{"a_clone_without_origin_leaves_it_to_the_task", "team/web", true, ""}),
    [](const auto& info) { return info.param.name; });

// A ".git" that git does not take as a repository inside another clone:
// git is held to that folder's own ".git", so it never answers for the
// clone further up.
TEST_F(GivenClones, AHollowGitFolderInsideAnotherCloneIsNoWorkTree) {
  clone();
  const std::string inner = clone_ + "/inner";
  fs::create_directories(inner + "/.git");
  EXPECT_EQ(error_of<core::InvalidValueError>([&] { check_clone_work_tree(inner); }),
            "Project path '" + inner + "' is not a git work tree: fatal: not a git repository: '" + inner + "/.git'");
  EXPECT_NO_THROW(check_clone_work_tree(clone_));
}

// ---- through the self-hosted resolver ----

TEST_F(GitClone, SelfHostedResolverDescribesARealClone) {
  clone();
  git(clone_, {"remote", "set-url", "origin", "git@github.com:team/app.git"});
  auto paths =
      std::make_shared<PathManager>((tmp_.path() / "work").string(), (tmp_.path() / "logs" / "run.log").string());
  SelfHostedTaskWorkspaceSpecResolver resolver(
      paths, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
      [](const auto&, const auto&, const auto&) { return std::shared_ptr<RepoManager>(); },
      {.project_paths = std::vector<std::string>{clone_},
       .base_branch_overrides = std::map<std::string, std::string>{{"app", "develop"}}});
  data::RirorerTask clean_task;
  clean_task.id = "t-1";

  const auto workspace = resolver.resolve(clean_task);

  ASSERT_EQ(workspace.repositories().size(), 1u);
  const auto& runner = workspace.runner_repository();
  EXPECT_EQ(runner.local_dir(), clone_);
  EXPECT_EQ(runner.repo_name(), "team/app");
  EXPECT_EQ(runner.repo_integration().main_branch, "develop");
  EXPECT_EQ(runner.repo_integration().git_remote_strategy, GitRemoteStrategy::HOST);
  EXPECT_EQ(workspace.runner_pelverin_dir(), clone_ + "/pelverin");
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
