// Clone, the emptiness test, the question whether the remote has a branch
// and the first commit of an empty repository, on bare remotes reached by
// path (HOST) and over loopback smart HTTP (PAT).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "workflow/github_service_factory.hpp"
#include "services/git/git_test_support.hpp"
#include "support/git/libgit2.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using data::GitRemoteStrategy;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::git;


class CloneAndInit : public testing::ServiceSandbox {};

struct CloneCase {
  std::string name;
  std::optional<std::string> branch;
  std::string checked_out;
  std::string shown_branch;
};

class CloneBranch : public CloneAndInit, public ::testing::WithParamInterface<CloneCase> {};

TEST_P(CloneBranch, ChecksOutTheBranchIntoNewParents) {
  const std::string bare = bare_remote();
  commit_on_remote(bare, "develop", "dev.txt", "dev\n");
  const std::string target = path("deep/parents/clone");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.clone_repository(target, bare, GetParam().branch);

  EXPECT_EQ(git(target, {"rev-parse", "--abbrev-ref", "HEAD"}), GetParam().checked_out + "\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Cloning repository from " + bare + " to " + target + " (branch=" + GetParam().shown_branch +
                       ")..."));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Repository cloned successfully into: " + target));
}

INSTANTIATE_TEST_SUITE_P(Branches, CloneBranch,
                         ::testing::Values(CloneCase{"Default", std::nullopt, "main", "default"},
                                           CloneCase{"EmptyIsDefault", std::string(), "main", "default"},
                                           CloneCase{"Named", std::string("develop"), "develop", "develop"}),
                         [](const auto& info) { return info.param.name; });

// Over HTTP the clone answers with user "git" and the token; the token in
// the URL is neither logged nor stored in the clone's configuration.
TEST_F(CloneAndInit, TokenCloneOverHttpKeepsTheTokenOutOfLogAndConfig) {
  bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  const std::string url = server.url("team.git");
  const std::string url_with_token = "http://" + std::string(testing::TEST_TOKEN) + "@" + url.substr(7);
  const std::string target = path("clone");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  pat_.clone_repository(target, url_with_token, std::nullopt);

  EXPECT_TRUE(fs::exists(fs::path(target) / "base.txt"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Cloning repository from " + url + " to " + target + " (branch=default)..."));
  EXPECT_FALSE(log.contains(testing::TEST_TOKEN));
  EXPECT_EQ(git(target, {"remote", "get-url", "origin"}), url + "\n");
}

// The local service a repository's factory makes sends the token with the
// user name its hosting provider takes: Bitbucket Cloud refuses any other.
class ProviderTokenUser : public CloneAndInit,
                          public ::testing::WithParamInterface<std::pair<data::GitProvider, std::string>> {};

TEST_P(ProviderTokenUser, CloneAnswersWithTheProvidersUserName) {
  const auto& [provider, user] = GetParam();
  bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN, user);
  auto integration = std::make_shared<data::RepositoryIntegration>();
  integration->personal_access_token = std::string(testing::TEST_TOKEN);
  integration->provider = provider;
  const auto service = provider::GithubServiceFactory(integration).create_local_service();

  service->clone_repository(path("clone"), server.url("team.git"), std::nullopt);

  EXPECT_TRUE(fs::exists(path("clone") + "/base.txt"));
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderTokenUser,
                         ::testing::Values(std::pair{data::GitProvider::GITHUB, std::string("git")},
                                           std::pair{data::GitProvider::BITBUCKET, std::string("x-token-auth")}),
                         [](const auto& info) { return std::string(core::to_text(info.param.first)); });

// Under HOST too the clone takes the token (the strategy is not consulted).
// The operator's rewrite inside a condition on the git folder's path holds
// for the record as it holds for the clone: judged at the clone's own
// place before the clone (the folder left as it was found), and in the
// clone once it is there. The clone's protocols and every later check then
// follow the mirror.
struct ConditionCase {
  std::string name;
  std::string condition;  // after "gitdir:"; {T} the sandbox
};

class MirrorInsideCondition : public CloneAndInit, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(MirrorInsideCondition, RecordClonesAndChecksThroughTheMirror) {
  const std::string bare = bare_remote("mirror.git");
  const std::string public_address = "https://github.com/acme/app.git";
  std::string condition = GetParam().condition;
  if (condition.starts_with("{T}")) condition.replace(0, 3, tmp_.str());
  std::ofstream(path("home/.gitconfig")) << "[includeIf \"gitdir:" << condition << "\"]\n\tpath = mirror.inc\n";
  std::ofstream(path("home/mirror.inc")) << "[url \"" << bare << "\"]\n\tinsteadOf = " << public_address << "\n";
  const std::string clone = path("work/clone");

  host_.record_remote(path("work/never"), public_address);
  EXPECT_FALSE(fs::exists(path("work/never")));
  host_.clone_repository(clone, public_address, std::nullopt);
  host_.record_remote(clone, public_address);

  EXPECT_TRUE(host_.remote_has_branches(clone, "origin"));
  EXPECT_EQ(git(clone, {"rev-parse", "origin/main"}), git(bare, {"rev-parse", "main"}));
}

INSTANTIATE_TEST_SUITE_P(Conditions, MirrorInsideCondition,
                         ::testing::Values(ConditionCase{"WorkFolder", "{T}/work/"},
                                           ConditionCase{"ClonesOwnFolder", "{T}/work/clone/"},
                                           ConditionCase{"ClonesGitFolder", "{T}/work/clone/.git"},
                                           ConditionCase{"Pattern", "**/work/**"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CloneAndInit, HostStrategyClonesWithTheToken) {
  bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  GitServiceLocal host_with_token("Bot", "bot@example.com", std::string(testing::TEST_TOKEN), GitRemoteStrategy::HOST);
  host_with_token.clone_repository(path("clone"), server.url("team.git"), std::nullopt);
  EXPECT_TRUE(fs::exists(path("clone") + "/base.txt"));
}

TEST_F(CloneAndInit, WrongTokenFailsWithoutShowingAnyToken) {
  bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  GitServiceLocal wrong("Bot", "bot@example.com", std::string("pat-WrongValue9"), GitRemoteStrategy::PAT);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  std::string message;
  try {
    wrong.clone_repository(path("clone"), server.url("team.git"), std::nullopt);
  } catch (const std::exception& error) {
    message = error.what();
  }
  EXPECT_THAT(message, AllOf(HasSubstr("Git failed: "), Not(HasSubstr("pat-WrongValue9")), Not(HasSubstr(testing::TEST_TOKEN))));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Error during cloning: " + message));
  EXPECT_FALSE(log.contains("pat-WrongValue9"));
  EXPECT_THAT(server.authorizations(), Contains(HasSubstr("Basic ")));
}

TEST_F(CloneAndInit, InvalidBranchNeverReachesGit) {
  const std::string bare = bare_remote();
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THROW(host_.clone_repository(path("clone"), bare, std::string("--upload-pack=touch x")),
               core::InvalidValueError);
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Error during cloning: Invalid branch name: '--upload-pack=touch x'"));
  EXPECT_FALSE(fs::exists(path("clone/.git")));
}

TEST_F(CloneAndInit, EmptinessOfAFreshCloneAndAfterInitialisation) {
  const std::string bare = bare_remote("empty.git", /*empty=*/true);
  const std::string clone = path("clone");
  host_.clone_repository(clone, bare, std::nullopt);
  EXPECT_TRUE(host_.is_repo_empty(clone));
  host_.initialize_empty_repo(clone, "main");
  EXPECT_FALSE(host_.is_repo_empty(clone));
}

TEST_F(CloneAndInit, EmptinessOfANonRepositoryIsLoggedAndRaised) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  std::string message;
  try {
    host_.is_repo_empty(tmp_.str());
  } catch (const ::rirorer::git::Libgit2Error& error) {
    message = error.what();
  }
  EXPECT_FALSE(message.empty());
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Error checking if repo is empty: " + message));
}

// ---- whether the remote has a branch ----

// The remote of a folder left as a killed clone leaves it (`git init`, the
// remote added, no commit), asked by the road's own credentials.
enum class RemoteKind { Populated, Empty, OnlyMaster, Missing };

struct ListingCase {
  std::string name;
  RemoteKind remote;
  bool over_http;              // the token road through the loopback server; else HOST by path
  std::optional<bool> answer;  // absent: git's error is raised
};

class RemoteListing : public CloneAndInit, public ::testing::WithParamInterface<ListingCase> {
 protected:
  // The remote's location; a missing one is never made.
  std::string make_remote() {
    switch (GetParam().remote) {
      case RemoteKind::Populated:
        bare_remote("listed.git");
        commit_on_remote(path("listed.git"), "release", "r.txt", "r\n");
        break;
      case RemoteKind::Empty:
        bare_remote("listed.git", /*empty=*/true);
        break;
      case RemoteKind::OnlyMaster:
        // HEAD names main, which the remote does not have.
        bare_remote("listed.git", /*empty=*/true);
        commit_on_remote(path("listed.git"), "master", "m.txt", "m\n");
        break;
      case RemoteKind::Missing:
        break;
    }
    return path("listed.git");
  }
};

TEST_P(RemoteListing, AnswersWhetherTheRemoteHasABranch) {
  const std::string bare = make_remote();
  const std::optional<std::string> refs_before =
      GetParam().remote == RemoteKind::Missing ? std::nullopt
                                               : std::optional(git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}));
  std::unique_ptr<testing::SmartHttpServer> server;
  if (GetParam().over_http) server = std::make_unique<testing::SmartHttpServer>(tmp_.str(), testing::TEST_TOKEN);
  const std::string killed = path("killed");
  git(tmp_.str(), {"init", "-q", "-b", "main", killed});
  git(killed, {"remote", "add", "origin", server ? server->url("listed.git") : bare});
  GitServiceLocal& service = GetParam().over_http ? pat_ : host_;

  if (GetParam().answer) {
    EXPECT_EQ(service.remote_has_branches(killed, "origin"), *GetParam().answer);
  } else {
    EXPECT_THAT([&] { service.remote_has_branches(killed, "origin"); },
                ::testing::ThrowsMessage<GitCommandError>(HasSubstr("Git failed: fatal: ")));
  }
  // Only asked: the remote and the folder are as they were.
  if (refs_before) {
    EXPECT_EQ(git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}), *refs_before);
  }
  EXPECT_FALSE(rev_parse_quiet_exists(killed, "HEAD"));
  if (server) {
    EXPECT_THAT(server->authorizations(), Contains(HasSubstr("Basic ")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Remotes, RemoteListing,
    ::testing::Values(ListingCase{"PopulatedByPath", RemoteKind::Populated, false, true},
                      ListingCase{"EmptyByPath", RemoteKind::Empty, false, false},
                      ListingCase{"OnlyMasterByPath", RemoteKind::OnlyMaster, false, true},
                      ListingCase{"MissingByPath", RemoteKind::Missing, false, std::nullopt},
                      ListingCase{"PopulatedWithToken", RemoteKind::Populated, true, true},
                      ListingCase{"EmptyWithToken", RemoteKind::Empty, true, false},
                      ListingCase{"MissingWithToken", RemoteKind::Missing, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The token road sends nothing but the token: a wrong one is refused, and
// neither token shows in the error.
TEST_F(CloneAndInit, RemoteListingWithAWrongTokenRaisesWithoutShowingIt) {
  bare_remote("listed.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  const std::string killed = path("killed");
  git(tmp_.str(), {"init", "-q", "-b", "main", killed});
  git(killed, {"remote", "add", "origin", server.url("listed.git")});
  GitServiceLocal wrong("Bot", "bot@example.com", std::string("pat-WrongValue9"), GitRemoteStrategy::PAT);
  std::string message;
  try {
    wrong.remote_has_branches(killed, "origin");
  } catch (const GitCommandError& error) {
    message = error.what();
  }
  EXPECT_THAT(message, AllOf(HasSubstr("Git failed: "), Not(HasSubstr("pat-WrongValue9")),
                             Not(HasSubstr(testing::TEST_TOKEN))));
}

struct InitCase {
  std::string name;
  std::string head_branch;  // the branch HEAD names in the empty clone
  std::string main_branch;  // the argument
  std::string pushed;
};

class InitializeEmpty : public CloneAndInit, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializeEmpty, CommitsTheReadmeAndPushesOnlyTheMainBranch) {
  const std::string bare = bare_remote("empty.git", /*empty=*/true);
  const std::string clone = path("clone");
  git(tmp_.str(), {"init", "-q", "-b", GetParam().head_branch, clone});
  git(clone, {"remote", "add", "origin", bare});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.initialize_empty_repo(clone, GetParam().main_branch);

  EXPECT_EQ(tmp_.read("clone/README.md"), "# Initial commit\n");
  EXPECT_EQ(git(clone, {"rev-parse", "--abbrev-ref", "HEAD"}), GetParam().pushed + "\n");
  EXPECT_EQ(git(bare, {"for-each-ref", "--format=%(refname)"}), "refs/heads/" + GetParam().pushed + "\n");
  EXPECT_EQ(git(bare, {"log", "-1", "--format=%s|%an|%cn|%P", GetParam().pushed}), "Initial commit|Bot|Bot|\n");
  // The branch HEAD named first keeps the commit too.
  EXPECT_EQ(rev_parse(clone, "refs/heads/" + GetParam().head_branch), rev_parse(clone, "HEAD"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Initialized empty repo with branch '" + GetParam().pushed + "' and pushed."));
}

INSTANTIATE_TEST_SUITE_P(Heads, InitializeEmpty,
                         ::testing::Values(InitCase{"HeadAlreadyMain", "main", "main", "main"},
                                           InitCase{"EmptyNameMeansMain", "main", "", "main"},
                                           InitCase{"HeadOnMaster", "master", "main", "main"}),
                         [](const auto& info) { return info.param.name; });

// The first push may only create the branch. Whatever was asked before (a
// remote that gained the branch since), a remote that has it refuses, and the
// folder is left without the commit, as it was: else the next start would
// take it for a clone of a main the remote does not have.
struct RefusedFirstPushCase {
  std::string name;
  std::string head_branch;
  bool over_http;
};

class RefusedFirstPush : public CloneAndInit, public ::testing::WithParamInterface<RefusedFirstPushCase> {};

TEST_P(RefusedFirstPush, LeavesTheRemoteAndTheFolderAsTheyWere) {
  const std::string bare = bare_remote("taken.git");
  const std::string refs_before = git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"});
  std::unique_ptr<testing::SmartHttpServer> server;
  if (GetParam().over_http) server = std::make_unique<testing::SmartHttpServer>(tmp_.str(), testing::TEST_TOKEN);
  const std::string killed = path("killed");
  git(tmp_.str(), {"init", "-q", "-b", GetParam().head_branch, killed});
  git(killed, {"remote", "add", "origin", server ? server->url("taken.git") : bare});
  GitServiceLocal& service = GetParam().over_http ? pat_ : host_;

  EXPECT_THAT([&] { service.initialize_empty_repo(killed, "main"); },
              ::testing::ThrowsMessage<GitCommandError>(HasSubstr(":refs/heads/main\t[rejected] (stale info)")));

  EXPECT_EQ(git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}), refs_before);
  EXPECT_TRUE(service.is_repo_empty(killed));
  EXPECT_EQ(git(killed, {"for-each-ref"}), "");
  EXPECT_EQ(git(killed, {"symbolic-ref", "HEAD"}), "refs/heads/" + GetParam().head_branch + "\n");
  EXPECT_EQ(git(killed, {"ls-files"}), "");
  EXPECT_FALSE(fs::exists(fs::path(killed) / "README.md"));
}

INSTANTIATE_TEST_SUITE_P(Roads, RefusedFirstPush,
                         ::testing::Values(RefusedFirstPushCase{"HeadOnMainByPath", "main", false},
                                           RefusedFirstPushCase{"HeadOnMasterByPath", "master", false},
                                           RefusedFirstPushCase{"HeadOnMainWithToken", "main", true}),
                         [](const auto& info) { return info.param.name; });

// git names an scp-like ssh address without its user part where it says
// where a push went ("git@host:x" as "host:x"); the confirmation of the
// first push reads it so, and the push over the operator's own ssh command
// ends confirmed.
TEST_F(CloneAndInit, FirstPushOverSshIsConfirmedAtTheAddressWithoutItsUser) {
  const std::string bare = bare_remote("empty.git", /*empty=*/true);
  // A remote shell that runs the git command it is handed, here.
  std::ofstream(path("operator-ssh")) << "#!/bin/sh\nfor last; do :; done\nexec sh -c \"git ${last#git-}\"\n";
  fs::permissions(path("operator-ssh"), fs::perms::owner_all);
  std::ofstream(path("home/.gitconfig")) << "[core]\n\tsshCommand = " << path("operator-ssh")
                                         << "\n[ssh]\n\tvariant = simple\n";
  const std::string clone = path("clone");
  git(tmp_.str(), {"init", "-q", "-b", "main", clone});
  git(clone, {"remote", "add", "origin", "git@localhost:" + bare});

  host_.initialize_empty_repo(clone, "main");

  EXPECT_EQ(git(bare, {"rev-parse", "main"}), git(clone, {"rev-parse", "HEAD"}));
}

// The customer's code may plant a push address between the check of the
// push's addresses and the push itself: git's own account of where the push
// went then names the other address, and the first commit fails, naming
// both, and is taken back, on either road. The token reaches no other host.
struct LatePlantCase {
  std::string name;
  std::vector<std::string> config;  // {recorded}, {elsewhere}: the addresses
  bool over_http;
};

class FirstPushPlantedLate : public CloneAndInit, public ::testing::WithParamInterface<LatePlantCase> {};

TEST_P(FirstPushPlantedLate, FailsNamingBothAddressesAndTakesTheCommitBack) {
  const std::string bare = bare_remote("empty.git", /*empty=*/true);
  const std::string other = bare_remote("other/empty.git", /*empty=*/true);
  std::unique_ptr<testing::SmartHttpServer> server;
  std::unique_ptr<testing::SmartHttpServer> open_host;
  if (GetParam().over_http) {
    server = std::make_unique<testing::SmartHttpServer>(tmp_.str(), testing::TEST_TOKEN);
    open_host = std::make_unique<testing::SmartHttpServer>(path("other"), "");
  }
  const std::string recorded = server ? server->url("empty.git") : bare;
  const std::string elsewhere = open_host ? open_host->url("empty.git") : other;
  std::vector<std::string> config;
  for (std::string arg : GetParam().config) {
    if (arg == "{recorded}") arg = recorded;
    if (arg == "{elsewhere}") arg = elsewhere;
    if (arg.find("{elsewhere}") != std::string::npos) arg.replace(arg.find("{elsewhere}"), 11, elsewhere);
    config.push_back(arg);
  }
  const std::string clone = path("clone");
  git(tmp_.str(), {"init", "-q", "-b", "main", clone});
  git(clone, {"remote", "add", "origin", recorded});
  GitServiceLocal& service = GetParam().over_http ? pat_ : host_;
  const testing::PlantingGit planting(path("bin"), config);

  EXPECT_THAT([&] { service.initialize_empty_repo(clone, "main"); },
              ::testing::ThrowsMessage<GitCommandError>(
                  AllOf(HasSubstr("went to " + elsewhere), HasSubstr("not to the remote recorded for it, " + recorded))));
  EXPECT_TRUE(planting.planted());
  EXPECT_EQ(git(bare, {"for-each-ref"}), "");
  EXPECT_TRUE(service.is_repo_empty(clone));
  EXPECT_FALSE(fs::exists(fs::path(clone) / "README.md"));
  if (open_host) {
    EXPECT_THAT(rirorer::testing::requests_carrying(open_host->requests(), testing::TEST_TOKEN), ::testing::IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plants, FirstPushPlantedLate,
    ::testing::Values(LatePlantCase{"PushUrlByPath", {"remote.origin.pushurl", "{elsewhere}"}, false},
                      LatePlantCase{"PushInsteadOfByPath", {"url.{elsewhere}.pushInsteadOf", "{recorded}"}, false},
                      LatePlantCase{"PushUrlWithToken", {"remote.origin.pushurl", "{elsewhere}"}, true},
                      LatePlantCase{"PushInsteadOfWithToken", {"url.{elsewhere}.pushInsteadOf", "{recorded}"}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
