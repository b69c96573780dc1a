// The container git service's network side: the remote URL that carries the
// token for one push or fetch and is always put back, the commit-count
// checks, the first commit of an empty repository and the pull-request
// request against a loopback stand-in for the GitHub API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "services/git/branch_record.hpp"
#include "services/git/detail/docker_steps.hpp"
#include "services/git/docker_test_support.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"
#include "testing/fake_github.hpp"
#include "testing/fake_platform.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using rirorer::testing::LogCapture;
using testing::git;
using testing::GITHUB_URL;
using testing::TEST_TOKEN;

// A command with the token, as it runs in the container: no redirect
// followed, the token's URL `auth_url` rewritten to itself only.
std::string with_token(const std::string& auth_url, const std::string& rest) {
  return "-c http.followRedirects=false -c url." + auth_url + ".insteadOf=" + auth_url + " -c url." + auth_url +
         ".pushInsteadOf=" + auth_url + " " + rest;
}

class DockerRemote : public testing::DockerSandbox {
 protected:
  // No log line and no raised text may hold the token.
  void expect_token_nowhere(const LogCapture& log, const std::string& error_text = "") {
    for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr(TEST_TOKEN)));
    EXPECT_THAT(error_text, Not(HasSubstr(TEST_TOKEN)));
  }
  bool github_has(const std::string& branch) { return rev_parse_quiet_exists(github_, "refs/heads/" + branch); }
  // The push of "feature" under its lease: the refusal's text, "" when it
  // went through; the remote's URL put back and no token shown either way.
  std::string push_feature(DockerGitService& service) {
    LogCapture log(DOCKER_GIT_LOGGER);
    std::string refusal;
    try {
      service.push_branch("/ignored", "feature", "origin");
    } catch (const core::Error& error) {
      refusal = error.what();
    }
    EXPECT_EQ(remote_url(), GITHUB_URL);
    expect_token_nowhere(log, refusal);
    return refusal;
  }
  void add_commit(const std::string& file) {
    write(work_, file, file + "\n");
    git(work_, {"add", file});
    git(work_, {"commit", "-q", "-m", "add " + file});
  }
  // The service of a Bitbucket repository on the work repository.
  DockerGitService bitbucket_service() const {
    DockerGitSettings settings;
    settings.provider = data::GitProvider::BITBUCKET;
    return service(work_, std::move(settings));
  }
  void reject_pushes() {
    const fs::path hook = fs::path(github_) / "hooks" / "pre-receive";
    std::ofstream(hook) << "#!/bin/sh\necho 'pushes are closed' >&2\nexit 1\n";
    fs::permissions(hook, fs::perms::owner_all);
  }
};

struct UrlCase {
  std::string name;
  std::string saved_url;
  std::string shown_auth_url;  // as the runner logs it
};

class SupportedRemotes : public DockerRemote, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(SupportedRemotes, PushGoesThroughTheTokenUrlAndTheSavedUrlComesBack) {
  git(work_, {"remote", "set-url", "origin", GetParam().saved_url});
  git(work_, {"checkout", "-q", "-b", "feature"});
  add_commit("f.txt");
  DockerGitService service = this->service();
  LogCapture log(DOCKER_GIT_LOGGER);

  service.push_branch("/ignored", "feature", "origin");

  EXPECT_EQ(rev_parse(github_, "feature"), rev_parse(work_, "HEAD"));
  EXPECT_EQ(remote_url(), GetParam().saved_url);
  // The command that runs holds the token; only what is logged hides it.
  std::string real_auth_url = GetParam().shown_auth_url;
  real_auth_url.replace(real_auth_url.find("[HIDDEN]"), 8, TEST_TOKEN);
  // The branch is new to the remote: the lease only lets the push create
  // it; the push names the commit.
  const std::string commit = rev_parse(work_, "HEAD");
  EXPECT_THAT(commands(),
              ElementsAre("config user.name Bot", "config user.email bot@example.com",
                          "rev-parse --verify --quiet refs/heads/feature^{commit}", "remote get-url origin",
                          "remote set-url origin " + real_auth_url,
                          with_token(real_auth_url, "push --porcelain --force-with-lease=refs/heads/feature: origin " +
                                                        commit + ":refs/heads/feature"),
                          "remote set-url origin " + GetParam().saved_url,
                          "update-ref refs/remotes/origin/feature " + commit));
  EXPECT_THAT(log.messages(), Contains("Running command: docker exec dev-box git -C " + work_ +
                                       " remote set-url origin " + GetParam().shown_auth_url));
  EXPECT_THAT(log.messages(), Contains("Original remote URL: " + GetParam().saved_url));
  EXPECT_THAT(log.messages(), Contains("Branch 'feature' pushed successfully."));
  expect_token_nowhere(log);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SupportedRemotes,
    ::testing::Values(UrlCase{"HttpsWithDotGit", GITHUB_URL, "https://[HIDDEN]@github.com/o/r.git"},
                      UrlCase{"HttpsWithoutDotGit", "https://github.com/o/r", "https://[HIDDEN]@github.com/o/r"},
                      UrlCase{"SshWithoutDotGit", "git@github.com:o/r", "https://[HIDDEN]@github.com/o/r.git"},
                      UrlCase{"SshWithDotGit", "git@github.com:o/r.git", "https://[HIDDEN]@github.com/o/r.git"}),
    [](const auto& info) { return info.param.name; });

class UnsupportedRemotes : public DockerRemote, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(UnsupportedRemotes, FailBeforeAnythingChanges) {
  git(work_, {"remote", "set-url", "origin", GetParam().saved_url});
  DockerGitService service = this->service();
  LogCapture log(DOCKER_GIT_LOGGER);

  std::string error_text;
  try {
    service.push_branch("/ignored", "main", "origin");
    FAIL() << "pushed";
  } catch (const core::Error& error) {
    error_text = error.what();
  }
  EXPECT_EQ(error_text, "Unsupported remote URL format: " + GetParam().shown_auth_url);
  EXPECT_THAT(log.messages(logging::ERROR),
              ElementsAre("Error pushing branch 'main': Unsupported remote URL format: " + GetParam().shown_auth_url));
  EXPECT_EQ(remote_url(), GetParam().saved_url);
  EXPECT_THAT(commands(), Not(Contains(HasSubstr("set-url"))));
  EXPECT_THAT(commands(), Not(Contains(HasSubstr("push"))));
  expect_token_nowhere(log, error_text);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UnsupportedRemotes,
    ::testing::Values(UrlCase{"AnotherHost", "https://gitlab.com/o/r.git", "https://gitlab.com/o/r.git"},
                      UrlCase{"SshScheme", "ssh://git@github.com/o/r.git", "ssh://git@github.com/o/r.git"},
                      UrlCase{"PlainHttp", "http://github.com/o/r.git", "http://github.com/o/r.git"},
                      UrlCase{"CredentialsBeforeTheHost", "https://" + std::string(TEST_TOKEN) + "@github.com/o/x.git",
                              "https://[HIDDEN]@github.com/o/x.git"}),
    [](const auto& info) { return info.param.name; });

// A Bitbucket repository's remotes get Bitbucket's token user and the token
// as its password; the loopback server lets nothing else in.
struct BitbucketRemoteCase {
  std::string name;
  std::string saved_url;
  std::string shown_auth_url;  // as the runner logs it
};

class BitbucketRemotes : public DockerRemote, public ::testing::WithParamInterface<BitbucketRemoteCase> {};

TEST_P(BitbucketRemotes, PushAndFetchGoThroughTheTokenUserUrlAndTheSavedUrlComesBack) {
  const BitbucketRemoteCase& c = GetParam();
  testing::SmartHttpServer server(tmp_.str(), TEST_TOKEN, "x-token-auth");
  route_bitbucket(server.url("github/"), c.saved_url);
  git(work_, {"checkout", "-q", "-b", "feature"});
  add_commit("f.txt");
  DockerGitService service = bitbucket_service();
  LogCapture log(DOCKER_GIT_LOGGER);

  service.push_branch("/ignored", "feature", "origin");
  EXPECT_EQ(rev_parse(github_, "feature"), rev_parse(work_, "HEAD"));
  EXPECT_EQ(remote_url(), c.saved_url);

  commit_on_remote(github_, "main", "remote.txt", "r\n");
  EXPECT_TRUE(service.has_new_commits_on_target("/ignored", "main", "origin"));
  EXPECT_EQ(remote_url(), c.saved_url);

  std::string real_auth_url = c.shown_auth_url;
  real_auth_url.replace(real_auth_url.find("[HIDDEN]"), 8, TEST_TOKEN);
  EXPECT_THAT(commands(), Contains("remote set-url origin " + real_auth_url).Times(2));
  EXPECT_THAT(commands(),
              Contains(with_token(real_auth_url, "push --porcelain --force-with-lease=refs/heads/feature: origin " +
                                                     rev_parse(work_, "feature") + ":refs/heads/feature")));
  EXPECT_THAT(commands(), Contains(with_token(real_auth_url, "fetch origin main")));
  EXPECT_THAT(log.messages(), Contains("Running command: docker exec dev-box git -C " + work_ +
                                       " remote set-url origin " + c.shown_auth_url));
  expect_token_nowhere(log);
  EXPECT_THAT(server.authorizations(), Contains(::testing::StartsWith("Basic ")));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BitbucketRemotes,
    ::testing::Values(
        BitbucketRemoteCase{"Https", "https://bitbucket.org/o/r.git", "https://x-token-auth:[HIDDEN]@bitbucket.org/o/r.git"},
        BitbucketRemoteCase{"SshWithoutDotGit", "git@bitbucket.org:o/r",
                            "https://x-token-auth:[HIDDEN]@bitbucket.org/o/r.git"}),
    [](const auto& info) { return info.param.name; });

// A remote that has moved: its first answer sends git to another server on
// another port, one that serves the discovery to anyone and then asks for
// credentials, which git would give it from the token-carrying URL. Each
// command that carries the token fails with git's words naming the
// redirect; the other server, which holds a copy of the repository, gets no
// request carrying the token and no commit, and the saved URL comes back.
struct MovedRemoteCase {
  std::string name;
  std::function<void(DockerGitService&)> command;
};

void PrintTo(const MovedRemoteCase& c, std::ostream* os) { *os << c.name; }

class MovedRemotes : public DockerRemote, public ::testing::WithParamInterface<MovedRemoteCase> {};

TEST_P(MovedRemotes, FailNamingTheRedirectAndNeverReachTheOtherServer) {
  const std::string elsewhere_bare = path("elsewhere/github/o/r.git");
  git(tmp_.str(), {"clone", "-q", "--bare", github_, elsewhere_bare});
  const auto refs = [&](const std::string& bare) { return git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}); };
  const std::string refs_before = refs(elsewhere_bare);
  const std::string github_before = refs(github_);
  testing::SmartHttpServer elsewhere(path("elsewhere"), TEST_TOKEN, "x-token-auth", true);
  rirorer::testing::FakePlatform moved;
  rirorer::testing::redirect_repository(moved, "github/o/r.git", elsewhere.origin());
  route_bitbucket(moved.base_url() + "/github/", "https://bitbucket.org/o/r.git");
  git(work_, {"checkout", "-q", "-b", "feature"});
  add_commit("f.txt");
  DockerGitService service = bitbucket_service();
  LogCapture log(DOCKER_GIT_LOGGER);

  std::string reported;
  try {
    GetParam().command(service);
  } catch (const core::Error& error) {
    reported = error.what();
  }
  for (const std::string& warning : log.messages(logging::WARNING)) reported += warning;

  EXPECT_THAT(reported, HasSubstr("The requested URL returned error: 302"));
  EXPECT_THAT(rirorer::testing::requests_carrying(elsewhere.requests(), TEST_TOKEN), ::testing::IsEmpty());
  EXPECT_EQ(refs(elsewhere_bare), refs_before);
  EXPECT_EQ(refs(github_), github_before);
  EXPECT_EQ(remote_url(), "https://bitbucket.org/o/r.git");
  expect_token_nowhere(log, reported);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MovedRemotes,
    ::testing::Values(MovedRemoteCase{"Push", [](DockerGitService& s) { s.push_branch("/ignored", "feature", "origin"); }},
                      MovedRemoteCase{"FetchBeforeACount",
                                      [](DockerGitService& s) { s.has_new_commits_on_target("/ignored", "main", "origin"); }},
                      MovedRemoteCase{"BranchListing",
                                      [](DockerGitService& s) { s.remote_has_branches("/ignored", "origin"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerRemote, ABitbucketRepositoryStillRefusesOtherHosts) {
  for (const std::string& saved : {std::string("https://gitlab.com/o/r.git"), std::string(GITHUB_URL)}) {
    git(work_, {"remote", "set-url", "origin", saved});
    DockerGitSettings settings;
    settings.provider = data::GitProvider::BITBUCKET;
    DockerGitService service = this->service(work_, std::move(settings));
    try {
      service.push_branch("/ignored", "main", "origin");
      ADD_FAILURE() << "pushed to " << saved;
    } catch (const core::Error& error) {
      EXPECT_EQ(std::string(error.what()), "Unsupported remote URL format: " + saved);
    }
    EXPECT_EQ(remote_url(), saved);
  }
  EXPECT_THAT(commands(), Not(Contains(HasSubstr("set-url"))));
}

// The container's push replaces the remote's branch only where it still
// holds what the service last recorded of it (its latest fetch, or its own
// latest push, never another program's fetch in the clone), and only
// creates a branch the service never saw; a branch that moved since refuses, named, and
// keeps what was pushed there.
class ContainerPushLease;
struct ContainerLeaseCase {
  std::string name;
  // Leaves the work repository on "feature" ready to push; the commit the
  // remote's branch must keep after a refusal ("" for a push that goes through).
  std::function<std::string(ContainerPushLease&, DockerGitService&)> arrange;
};
void PrintTo(const ContainerLeaseCase& c, std::ostream* os) { *os << c.name; }

class ContainerPushLease : public DockerRemote, public ::testing::WithParamInterface<ContainerLeaseCase> {
 public:
  void new_feature() {
    git(work_, {"checkout", "-q", "-b", "feature"});
    add_commit("feature.txt");
  }
};

TEST_P(ContainerPushLease, ReplacesOnlyWhatTheCloneLastRecorded) {
  DockerGitService service = this->service();
  const std::string kept = GetParam().arrange(*this, service);
  expect_lease_outcome(push_feature(service), kept, github_, work_);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContainerPushLease,
    ::testing::Values(
        ContainerLeaseCase{"AfterAFetchTheAmendedBranchReplacesIt",
                           [](ContainerPushLease& lease, DockerGitService& service) {
                             const std::string theirs =
                                 lease.commit_on_remote(lease.github_, "feature", "feature.txt", "theirs\n");
                             // for its fetch
                             service.has_local_commits_ahead_of_remote_branch("/ignored", "feature", "origin");
                             lease.amend_feature_at(lease.work_, theirs);
                             return std::string();
                           }},
        ContainerLeaseCase{"AfterItsOwnPushTheAmendedBranchReplacesIt",
                           [](ContainerPushLease& lease, DockerGitService& service) {
                             lease.new_feature();
                             // git records nothing itself
                             git(lease.work_, {"config", "--unset-all", "remote.origin.fetch"});
                             service.push_branch("/ignored", "feature", "origin");
                             lease.amend_feature_at(lease.work_, "feature");
                             return std::string();
                           }},
        ContainerLeaseCase{"ABranchMadeOnTheHostSinceIsRefused",
                           [](ContainerPushLease& lease, DockerGitService&) {
                             lease.new_feature();
                             return lease.commit_on_remote(lease.github_, "feature", "theirs.txt", "theirs\n");
                           }},
        ContainerLeaseCase{"ABranchThatMovedSinceTheFetchIsRefused",
                           [](ContainerPushLease& lease, DockerGitService& service) {
                             const std::string fetched =
                                 lease.commit_on_remote(lease.github_, "feature", "feature.txt", "theirs\n");
                             // for its fetch
                             service.has_local_commits_ahead_of_remote_branch("/ignored", "feature", "origin");
                             lease.amend_feature_at(lease.work_, fetched);
                             return lease.commit_on_remote(lease.github_, "feature", "review.txt",
                                                           "a reviewer's note\n");
                           }},
        ContainerLeaseCase{"AnotherProgramsFetchSinceTheServicesFetchIsRefused",
                           [](ContainerPushLease& lease, DockerGitService& service) {
                             const std::string fetched =
                                 lease.commit_on_remote(lease.github_, "feature", "feature.txt", "theirs\n");
                             // for its fetch
                             service.has_local_commits_ahead_of_remote_branch("/ignored", "feature", "origin");
                             lease.amend_feature_at(lease.work_, fetched);
                             const std::string reviewers = lease.commit_on_remote(
                                 lease.github_, "feature", "review.txt", "a reviewer's note\n");
                             // The agent's `git fetch` through the mount.
                             git(lease.work_, {"fetch", "-q", lease.github_, "+refs/heads/*:refs/remotes/origin/*"});
                             return reviewers;
                           }}),
    [](const auto& info) { return info.param.name; });

// A refused lease says what git saw of the host's branch, asked of the host
// where git's refusal reads the same (as the host service's table).
struct ContainerRefusalCase {
  std::string name;
  // Leaves the work repository on "feature" ready to push, the remote as the row needs it.
  std::function<void(DockerRemote&, DockerGitService&)> arrange;
  std::string words;  // how the refusal begins, after the container service's own words
};
void PrintTo(const ContainerRefusalCase& c, std::ostream* os) { *os << c.name; }

void fetch_and_amend_feature(DockerRemote& lease, DockerGitService& service) {
  const std::string fetched = lease.commit_on_remote(lease.github_, "feature", "feature.txt", "theirs\n");
  service.has_local_commits_ahead_of_remote_branch("/ignored", "feature", "origin");  // for its fetch
  lease.amend_feature_at(lease.work_, fetched);
}

class ContainerRefusalWords : public DockerRemote, public ::testing::WithParamInterface<ContainerRefusalCase> {};

TEST_P(ContainerRefusalWords, SayWhatTheHostHeld) {
  DockerGitService service = this->service();
  GetParam().arrange(*this, service);
  const std::string on_host_before = git(github_, {"for-each-ref", "refs/heads/feature"});
  const std::string refusal = push_feature(service);
  EXPECT_THAT(refusal, StartsWith("Failed to push branch: " + GetParam().words));
  EXPECT_THAT(refusal, HasSubstr("stale info"));
  EXPECT_EQ(git(github_, {"for-each-ref", "refs/heads/feature"}), on_host_before) << "nothing changed on the host";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContainerRefusalWords,
    ::testing::Values(
        ContainerRefusalCase{"MovedSinceTheFetch",
                             [](DockerRemote& lease, DockerGitService& service) {
                               fetch_and_amend_feature(lease, service);
                               lease.commit_on_remote(lease.github_, "feature", "review.txt", "a reviewer's note\n");
                             },
                             "Branch 'feature' moved on the host since this run fetched it; the push was refused"},
        ContainerRefusalCase{"DeletedSinceTheFetch",
                             [](DockerRemote& lease, DockerGitService& service) {
                               fetch_and_amend_feature(lease, service);
                               git(lease.github_, {"update-ref", "-d", "refs/heads/feature"});
                             },
                             "Branch 'feature' is no longer on the host: it was deleted there since this run "
                             "fetched or pushed it; the push was refused"},
        ContainerRefusalCase{"ThereThoughNeverFetched",
                             [](DockerRemote& lease, DockerGitService&) {
                               git(lease.work_, {"checkout", "-q", "-b", "feature"});
                               lease.write(lease.work_, "feature.txt", "first\n");
                               lease.commit_all(lease.work_, "worker's change");
                               lease.commit_on_remote(lease.github_, "feature", "theirs.txt", "theirs\n");
                             },
                             "A branch 'feature' is already on the host, which this run never fetched; the push, "
                             "which may only create the branch, was refused"}),
    [](const auto& info) { return info.param.name; });

// The customer's code writes the container's clone: what it plants there
// just before the push leads git's push elsewhere, and git names that
// address. The step fails naming both; the recorded remote gets nothing,
// the worker's record of the branch stays where it was, and no line
// reports success or shows the token.
class PlantedPushes;
struct PlantedPushCase {
  std::string name;
  bool first_push;  // the first push of an empty repository instead of push_branch's
  // Plants in the clone `repo`; the addresses git names instead of the
  // recorded one, each with the repository that gets the branch there.
  std::function<std::vector<std::pair<std::string, std::string>>(PlantedPushes&, const std::string& repo)> plant;
};
void PrintTo(const PlantedPushCase& c, std::ostream* os) { *os << c.name; }

class PlantedPushes : public DockerRemote, public ::testing::WithParamInterface<PlantedPushCase> {
 public:
  // A bare repository at `name` under the sandbox, named as git names it.
  std::pair<std::string, std::string> other(const std::string& name) {
    const std::string bare = bare_remote(name, true);
    return {bare, bare};
  }
  std::string refs(const std::string& bare) { return git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}); }
};

TEST_P(PlantedPushes, FailNamingBothAddressesAndRecordNothing) {
  const PlantedPushCase& c = GetParam();
  std::string repo = work_;
  std::string bare = github_;
  std::string recorded = GITHUB_URL;
  const std::string branch = c.first_push ? "main" : "feature";
  if (c.first_push) {
    bare = bare_remote("github/o/empty.git", true);
    repo = clone_of(bare, "empty-work");
    recorded = "https://github.com/o/empty.git";
    git(repo, {"remote", "set-url", "origin", recorded});
  } else {
    git(work_, {"checkout", "-q", "-b", "feature"});
    add_commit("f.txt");
  }
  const std::string recorded_before = refs(bare);
  const auto elsewhere = c.plant(*this, repo);
  auto record = std::make_shared<BranchRecord>();
  DockerGitService service = this->service(repo, {.branch_record = record});
  LogCapture log(DOCKER_GIT_LOGGER);

  std::string error_text;
  std::string commit;
  try {
    if (c.first_push) {
      service.initialize_empty_repo("/ignored", branch);
    } else {
      commit = rev_parse(work_, "feature");
      service.push_branch("/ignored", branch, "origin");
    }
    ADD_FAILURE() << "the push was reported as done";
  } catch (const core::Error& error) {
    error_text = error.what();
  }

  std::string addresses;
  for (const auto& [address, landed_in] : elsewhere) {
    addresses += (addresses.empty() ? "" : ", ") + address;
    EXPECT_TRUE(rev_parse_quiet_exists(landed_in, "refs/heads/" + branch)) << landed_in;
  }
  EXPECT_EQ(error_text, "The push of /ignored went to " + addresses + ", not to the remote recorded for it, " +
                            recorded + "; refs/heads/" + branch + " is not confirmed there");
  EXPECT_EQ(refs(bare), recorded_before) << "nothing reached the recorded remote";
  EXPECT_FALSE(record->entry(BranchRecord::remote_of("/ignored", "origin"), branch).lease);
  EXPECT_EQ(git(repo, {"remote", "get-url", "origin"}), recorded + "\n");
  EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("pushed"))));
  EXPECT_THAT(log.messages(logging::ERROR), Contains(HasSubstr(error_text)));
  if (c.first_push) {
    EXPECT_TRUE(service.is_repo_empty("/ignored")) << "the first commit is taken back";
  } else {
    EXPECT_EQ(rev_parse(work_, "feature"), commit);
  }
  expect_token_nowhere(log, error_text);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedPushes,
    ::testing::Values(
        PlantedPushCase{"APushUrlOfAnotherRepository", false,
                        [](PlantedPushes& t, const std::string& repo) {
                          const auto elsewhere = t.other("planted/other.git");
                          git(repo, {"config", "remote.origin.pushurl", elsewhere.first});
                          return std::vector{elsewhere};
                        }},
        PlantedPushCase{"TwoPushUrls", false,
                        [](PlantedPushes& t, const std::string& repo) {
                          const auto first = t.other("planted/first.git");
                          const auto second = t.other("planted/second.git");
                          git(repo, {"config", "remote.origin.pushurl", first.first});
                          git(repo, {"config", "--add", "remote.origin.pushurl", second.first});
                          return std::vector{first, second};
                        }},
        PlantedPushCase{"APushUrlBeforeTheFirstPush", true,
                        [](PlantedPushes& t, const std::string& repo) {
                          const auto elsewhere = t.other("planted/other.git");
                          git(repo, {"config", "remote.origin.pushurl", elsewhere.first});
                          return std::vector{elsewhere};
                        }}),
    [](const auto& info) { return info.param.name; });

// A rewrite the clone's configuration makes of a prefix of the token's URL
// (its key cannot know the whole token) would send each authenticated command,
// the token in its path, to the other host: none of them goes there, and
// each does its work at the hosting service.
TEST_F(DockerRemote, RewritesOfAPrefixOfTheTokenUrlLeadNoCommandElsewhere) {
  const std::string elsewhere = bare_remote("planted/elsewhere.git", true);
  routes().add("elsewhere.example", "-", elsewhere);
  // The token's first letters, as a token's kind shows in them; a shorter
  // prefix rewrites the saved URL too, which is then refused.
  for (const char* kind : {"insteadOf", "pushInsteadOf"})
    git(work_, {"config", std::string("url.https://elsewhere.example/.") + kind,
                "https://" + std::string(TEST_TOKEN).substr(0, 4)});
  git(work_, {"checkout", "-q", "-b", "feature"});
  add_commit("f.txt");
  auto record = std::make_shared<BranchRecord>();
  DockerGitService service = this->service(work_, {.branch_record = record});
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_TRUE(service.remote_has_branches("/ignored", "origin"));
  service.push_branch("/ignored", "feature", "origin");
  EXPECT_FALSE(service.has_local_commits_ahead_of_remote_branch("/ignored", "feature", "origin"));

  EXPECT_EQ(rev_parse(github_, "feature"), rev_parse(work_, "feature"));
  EXPECT_EQ(git(elsewhere, {"for-each-ref"}), "") << "a command went to the other host";
  EXPECT_EQ(git(work_, {"remote", "get-url", "origin"}), std::string(GITHUB_URL) + "\n");
  expect_token_nowhere(log);
}

TEST_F(DockerRemote, AMissingRemoteFailsWithGitsMessage) {
  DockerGitService service = this->service();
  EXPECT_THAT([&] { service.push_branch("/ignored", "main", "upstream"); },
              ::testing::ThrowsMessage<core::Error>(HasSubstr("Failed to get remote URL: error: No such remote")));
}

// A stop request of the workflow is no std::exception; it unwinds through the push.
struct StopRequest {};

class StoppingService : public DockerGitService {
 public:
  using DockerGitService::DockerGitService;

 protected:
  DockerRunResult execute(const std::vector<std::string>& argv, bool capture_output,
                          std::optional<std::chrono::nanoseconds> time_limit) override {
    if (std::find(argv.begin(), argv.end(), "push") != argv.end()) throw StopRequest{};
    return DockerGitService::execute(argv, capture_output, time_limit);
  }
};

TEST_F(DockerRemote, ARejectedPushFailsAndPutsTheUrlBack) {
  reject_pushes();
  add_commit("new.txt");
  DockerGitService service = this->service();
  service.has_local_commits_ahead_of_remote_branch("/ignored", "main", "origin");  // the fetch the lease is taken from
  LogCapture log(DOCKER_GIT_LOGGER);
  std::string error_text;
  try {
    service.push_branch("/ignored", "main", "origin");
  } catch (const core::Error& error) {
    error_text = error.what();
  }
  EXPECT_THAT(error_text, ::testing::StartsWith("Failed to push branch: "));
  EXPECT_THAT(error_text, HasSubstr("pushes are closed"));
  EXPECT_EQ(remote_url(), GITHUB_URL);
  expect_token_nowhere(log, error_text);
}

TEST_F(DockerRemote, AStopRequestInsideThePushPutsTheUrlBack) {
  StoppingService service("Bot", "bot@example.com", TEST_TOKEN, testing::CONTAINER, work_);
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_THROW(service.push_branch("/ignored", "main", "origin"), StopRequest);
  EXPECT_EQ(remote_url(), GITHUB_URL);
  EXPECT_THAT(commands().back(), std::string("remote set-url origin ") + GITHUB_URL);
  expect_token_nowhere(log);
}

TEST_F(DockerRemote, APushThatOutlastsTheTimeLimitIsKilledAndFailsWithTheUrlBack) {
  set_docker_env("FAKE_DOCKER_HANG_ON", " push ");
  DockerGitService service = this->service(work_, {.network_time_limit = std::chrono::milliseconds(300)});
  EXPECT_THAT([&] { service.push_branch("/ignored", "main", "origin"); },
              ::testing::ThrowsMessage<core::Error>(
                  "Failed to push branch: Timed out after 0.3 seconds; the docker client was killed."));
  EXPECT_EQ(remote_url(), GITHUB_URL);
}

// Without the token in the URL a push is refused: the plain URL leads nowhere.
TEST_F(DockerRemote, ThePlainUrlCannotBePushedTo) {
  git(work_, {"checkout", "-q", "-b", "plain"});
  auto result = process::run({.argv = {"git", "-C", work_, "push", "origin", "plain"}}, std::chrono::seconds(60));
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(github_has("plain"));
}

TEST_F(DockerRemote, BranchNamesThatCouldBeOptionsNeverReachACommand) {
  DockerGitService service = this->service();
  EXPECT_THROW(service.push_branch("/ignored", "--mirror", "origin"), core::InvalidValueError);
  EXPECT_THROW(service.push_branch("/ignored", "main", "--receive-pack=x"), core::InvalidValueError);
  EXPECT_FALSE(service.has_new_commits_on_target("/ignored", "-x", "origin"));
  EXPECT_THROW(service.initialize_empty_repo("/ignored", "--force"), core::InvalidValueError);
  EXPECT_THAT(commands(), Not(Contains(HasSubstr("-x"))));
  EXPECT_THAT(commands(), Not(Contains(HasSubstr("--"))));
}

// ---- the commit-count checks ----

TEST_F(DockerRemote, CountChecksReadTheFetchedRemote) {
  DockerGitService service = this->service();
  commit_on_remote(github_, "main", "remote.txt", "r\n");
  EXPECT_TRUE(service.has_new_commits_on_target("/ignored", "main", "origin"));
  EXPECT_FALSE(service.has_local_commits_ahead_of_remote_branch("/ignored", "main", "origin"));
  git(work_, {"checkout", "-q", "-b", "feature"});
  add_commit("f.txt");
  EXPECT_TRUE(service.has_commits_ahead_of_base("/ignored", "feature", "main"));
  EXPECT_FALSE(service.has_commits_ahead_of_base("/ignored", "main", "feature"));
  EXPECT_EQ(remote_url(), GITHUB_URL);
}

TEST_F(DockerRemote, CountChecksAnswerFalseOnAFailedFetchWithTheUrlBack) {
  DockerGitService service = this->service();
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_FALSE(service.has_local_commits_ahead_of_remote_branch("/ignored", "not-pushed", "origin"));
  EXPECT_FALSE(service.has_new_commits_on_target("/ignored", "not-pushed", "origin"));
  EXPECT_FALSE(service.has_commits_ahead_of_base("/ignored", "not-pushed", "main"));

  const auto warnings = log.messages(logging::WARNING);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith(
                               "Failed to check local commits ahead of origin/not-pushed: Failed to fetch origin/not-pushed: "));
  EXPECT_THAT(warnings[1], ::testing::StartsWith("Failed to check for new commits on target: Failed to fetch "));
  EXPECT_EQ(remote_url(), GITHUB_URL);
  expect_token_nowhere(log);
}

// ---- a repository without commits ----

struct EmptyRepoCase {
  std::string name;
  std::string main_branch;
  std::string branch;
};

class EmptyRepositories : public DockerRemote, public ::testing::WithParamInterface<EmptyRepoCase> {};

TEST_P(EmptyRepositories, GetAFirstCommitOnTheMainBranchAndPublishIt) {
  const std::string empty_bare = bare_remote("github/o/empty.git", true);
  const std::string repo = clone_of(empty_bare, "empty-work");
  git(repo, {"remote", "set-url", "origin", "https://github.com/o/empty.git"});
  DockerGitService service = this->service(repo);
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_TRUE(service.is_repo_empty("/ignored"));
  service.initialize_empty_repo("/ignored", GetParam().main_branch);

  EXPECT_FALSE(service.is_repo_empty("/ignored"));
  EXPECT_EQ(rev_parse(empty_bare, GetParam().branch), rev_parse(repo, "HEAD"));
  EXPECT_EQ(git(repo, {"show", "HEAD:README.md"}), "# Initial commit\n");
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%an <%ae> %s"}), "Bot <bot@example.com> Initial commit\n");
  EXPECT_THAT(log.messages(),
              Contains("Initialized empty repo with branch '" + GetParam().branch + "' and pushed."));
  // The README is written in the working folder, not the container's default one.
  EXPECT_FALSE(fs::exists(fs::path(default_) / "README.md"));
}

INSTANTIATE_TEST_SUITE_P(Branches, EmptyRepositories,
                         ::testing::Values(EmptyRepoCase{"DefaultMain", "", "main"},
                                           EmptyRepoCase{"Develop", "develop", "develop"}),
                         [](const auto& info) { return info.param.name; });

// ---- whether the remote has a branch ----

enum class ListedRemote { Populated, Empty, Missing };

struct ContainerListingCase {
  std::string name;
  ListedRemote remote;
  std::optional<bool> answer;  // absent: raises git's error
};

class RemoteListings : public DockerRemote, public ::testing::WithParamInterface<ContainerListingCase> {};

// A folder left as a killed clone leaves it, its origin on GitHub and
// reached only through the token-carrying URL: the listing goes through
// that URL, and the saved one comes back whatever git answers.
TEST_P(RemoteListings, ListTheBranchesThroughTheTokenUrl) {
  const std::string bare = path("github/o/listed.git");
  if (GetParam().remote != ListedRemote::Missing) bare_remote("github/o/listed.git", GetParam().remote == ListedRemote::Empty);
  const std::string repo = path("killed");
  const std::string saved = "https://github.com/o/listed.git";
  git(tmp_.str(), {"init", "-q", "-b", "main", repo});
  git(repo, {"remote", "add", "origin", saved});
  DockerGitService service = this->service(repo);
  LogCapture log(DOCKER_GIT_LOGGER);

  std::string error_text;
  if (GetParam().answer) {
    EXPECT_EQ(service.remote_has_branches("/ignored", "origin"), *GetParam().answer);
  } else {
    try {
      service.remote_has_branches("/ignored", "origin");
      ADD_FAILURE() << "no error";
    } catch (const core::Error& error) {
      error_text = error.what();
    }
    EXPECT_THAT(error_text, ::testing::StartsWith("Failed to list the branches of origin: fatal: "));
  }
  const std::vector<std::string> ran = commands();
  EXPECT_THAT(ran, Contains(with_token("https://" + std::string(TEST_TOKEN) + "@github.com/o/listed.git",
                                       "ls-remote --heads origin")));
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.back(), "remote set-url origin " + saved);
  EXPECT_EQ(git(repo, {"remote", "get-url", "origin"}), saved + "\n");
  EXPECT_FALSE(rev_parse_quiet_exists(repo, "HEAD"));
  expect_token_nowhere(log, error_text);
}

INSTANTIATE_TEST_SUITE_P(Remotes, RemoteListings,
                         ::testing::Values(ContainerListingCase{"Populated", ListedRemote::Populated, true},
                                           ContainerListingCase{"Empty", ListedRemote::Empty, false},
                                           ContainerListingCase{"Missing", ListedRemote::Missing, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// The first push may only create the branch: a remote that has it refuses,
// and the commit is taken back, the folder as it was.
TEST_F(DockerRemote, AFirstPushToARemoteThatHasTheBranchIsRefusedAndTakenBack) {
  const std::string bare = bare_remote("github/o/taken.git");
  const std::string refs_before = git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"});
  const std::string repo = path("killed");
  git(tmp_.str(), {"init", "-q", "-b", "master", repo});
  git(repo, {"remote", "add", "origin", "https://github.com/o/taken.git"});
  DockerGitService service = this->service(repo);
  LogCapture log(DOCKER_GIT_LOGGER);

  std::string error_text;
  try {
    service.initialize_empty_repo("/ignored", "main");
  } catch (const core::Error& error) {
    error_text = error.what();
  }

  EXPECT_THAT(error_text, HasSubstr(":refs/heads/main\t[rejected] (stale info)"));
  EXPECT_EQ(git(bare, {"for-each-ref", "--format=%(objectname) %(refname)"}), refs_before);
  EXPECT_TRUE(service.is_repo_empty("/ignored"));
  EXPECT_EQ(git(repo, {"for-each-ref"}), "");
  EXPECT_EQ(git(repo, {"symbolic-ref", "HEAD"}), "refs/heads/master\n");
  EXPECT_EQ(git(repo, {"ls-files"}), "");
  EXPECT_FALSE(fs::exists(fs::path(repo) / "README.md"));
  EXPECT_EQ(git(repo, {"remote", "get-url", "origin"}), "https://github.com/o/taken.git\n");
  expect_token_nowhere(log, error_text);
}

// ---- the pull-request request ----

struct PullCase {
  std::string name;
  std::string answer;
  std::string result_or_error;
  bool succeeds;
};

class PullRequests : public DockerRemote, public ::testing::WithParamInterface<PullCase> {};

TEST_P(PullRequests, AnswerOrFailWithTheApiText) {
  rirorer::testing::FakeGithub github;
  github.on("POST", "/repos/o/r/pulls", {rirorer::testing::FakeReply::text(201, GetParam().answer, "application/json")});
  DockerGitService service = this->service(work_, {.github_api_base = github.base_url()});
  LogCapture log(DOCKER_GIT_LOGGER);
  const std::string body = "Fixes \"quotes\", back\\slashes,\ttabs\nand lines; Authorization: none";

  std::string outcome;
  try {
    outcome = service.create_pull_request("o/r", "feature", "main", "Title \"T\"", body);
    EXPECT_TRUE(GetParam().succeeds);
  } catch (const core::Error& error) {
    EXPECT_FALSE(GetParam().succeeds);
    outcome = error.what();
    EXPECT_THAT(log.messages(logging::ERROR), Contains("Error creating pull request: " + outcome));
  }
  EXPECT_EQ(outcome, GetParam().result_or_error);
  const auto requests = github.requests("POST", "/repos/o/r/pulls");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].json(),
            core::Json({{"title", "Title \"T\""}, {"body", body}, {"head", "feature"}, {"base", "main"}}));
  EXPECT_EQ(requests[0].header("Authorization"), "token " + std::string(TEST_TOKEN));
  EXPECT_THAT(log.messages(), Contains(::testing::AllOf(::testing::StartsWith("Creating pull request: curl -s -X POST -H "
                                                                              "Authorization: token [HIDDEN] -H"),
                                                        HasSubstr("Authorization: token [HIDDEN] " + github.base_url()))));
  expect_token_nowhere(log, outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PullRequests,
    ::testing::Values(
        PullCase{"Created", R"({"html_url": "https://github.com/o/r/pull/7", "number": 7})",
                 "https://github.com/o/r/pull/7", true},
        PullCase{"ErrorWithDetails",
                 R"({"message": "Validation Failed", "errors": [{"message": "A pull request already exists"}, {"code": "invalid"}]})",
                 R"(GitHub API error: Validation Failed - Details: A pull request already exists; {"code":"invalid"})",
                 false},
        PullCase{"ErrorWithoutDetails", R"({"message": "Not Found"})", "GitHub API error: Not Found", false},
        PullCase{"NeitherAddressNorMessage", R"({"id": 1})", R"(Unexpected API response: {"id": 1})", false},
        PullCase{"NotJson", "<html>busy</html>", "Failed to parse API response: <html>busy</html>", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerRemote, APullRequestWithoutCurlFailsWithTheRunnersText) {
  DockerGitService service = this->service(work_, {.github_api_base = "http://127.0.0.1:9"});
  EXPECT_FALSE(service.is_repo_empty("/ignored"));  // the identity is written while git is there
  rirorer::testing::ScopedEnv no_curl("PATH", (std::string(rirorer::testing::fake_program_dir("fake_docker")) + ":" + path("empty-bin")).c_str());
  EXPECT_THAT([&] { service.create_pull_request("o/r", "f", "main", "t", "b"); },
              ::testing::ThrowsMessage<core::Error>(
                  ::testing::StartsWith("Failed to create pull request via API: OCI runtime exec failed")));
}

}  // namespace
}  // namespace rirorer::services::git
