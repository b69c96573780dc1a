// Forced pushes, the fetch of one branch and the hard reset to it, under
// both strategies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <tuple>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "support/git/repository.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using data::GitRemoteStrategy;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::git;


class RemoteSync : public testing::ServiceSandbox {
 protected:
  // A clone with a local commit on `branch` that rewrites the remote's history.
  std::string clone_with_rewritten(const std::string& bare, const std::string& branch) {
    const std::string clone = clone_of(bare);
    git(clone, {"checkout", "-q", "-B", branch});
    write(clone, "base.txt", "rewritten\n");
    git(clone, {"commit", "-q", "-a", "--amend", "-m", "rewritten"});
    return clone;
  }

  // The push of "feature" under its lease, on the road (`token`: the token
  // over loopback HTTP, whose fetch goes by URL; else the host's git), once
  // `arrange` has left the clone and the remote "team.git" as a row needs
  // them; the refusal's text, "" when the push went through.
  using Arrange = std::function<void(GitServiceLocal&, const std::string& bare, const std::string& clone)>;
  std::string push_feature(bool token, const Arrange& arrange, const std::string& bare, const std::string& clone) {
    testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
    if (token) git(clone, {"remote", "set-url", "origin", server.url("team.git")});
    GitServiceLocal& service = token ? pat_ : host_;
    arrange(service, bare, clone);
    try {
      service.push_branch(clone, "feature", "origin");
    } catch (const GitCommandError& error) {
      return error.what();
    }
    return "";
  }
};

TEST_F(RemoteSync, HostPushIsForcedUnderTheLeaseWithTheExactArguments) {
  const std::string bare = bare_remote();
  const std::string fetched = rev_parse(bare, "main");
  const std::string clone = clone_with_rewritten(bare, "main");
  host_.has_local_commits_ahead_of_remote_branch(clone, "main", "origin");  // the fetch the lease is taken from
  testing::RecordingGit recorder(path("bin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.push_branch(clone, "main", "origin");

  EXPECT_EQ(recorder.calls_with_folder_of("push"),
            (std::vector<testing::RecordingGit::Call>{
                {clone, {"push", "--porcelain", "--force-with-lease=refs/heads/main:" + fetched, "origin",
                         rev_parse(clone, "main") + ":refs/heads/main"}}}));
  EXPECT_EQ(rev_parse(bare, "main"), rev_parse(clone, "HEAD"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Pushing branch 'main' to 'origin' via host git (no token)...",
                          "Branch 'main' pushed to remote 'origin' successfully (host auth)."));
}

TEST_F(RemoteSync, TokenPushOverHttpShowsNoCredentials) {
  const std::string bare = bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  const std::string clone = clone_with_rewritten(bare, "main");
  const std::string url = server.url("team.git");
  git(clone, {"remote", "set-url", "origin", "http://user:" + std::string(testing::TEST_TOKEN) + "@" + url.substr(7)});
  pat_.has_local_commits_ahead_of_remote_branch(clone, "main", "origin");  // the fetch the lease is taken from
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  pat_.push_branch(clone, "main", "origin");

  EXPECT_EQ(rev_parse(bare, "main"), rev_parse(clone, "HEAD"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Remote URL: " + url));
  EXPECT_FALSE(log.contains(testing::TEST_TOKEN));
}

// The push replaces the remote's branch only where it still holds what the
// service last recorded of it (its latest fetch, or its own latest push,
// never another program's fetch in the clone), and only creates a branch the
// service never saw; a branch that moved since refuses, named, and keeps
// what was pushed there. Each row on both
// roads: the host's git, and the token over loopback HTTP, whose fetch goes
// by URL.
struct LeaseCase {
  std::string name;
  // Leaves the clone on "feature" ready to push, the remote as the row
  // needs it; the commit the remote's branch must hold after a refusal ("" for
  // a push that goes through).
  std::function<std::string(testing::GitSandbox&, GitServiceLocal&, const std::string& bare, const std::string& clone)>
      arrange;
};
void PrintTo(const LeaseCase& c, std::ostream* os) { *os << c.name; }

struct LeaseRoad {
  std::string name;
  bool token;
};
void PrintTo(const LeaseRoad& r, std::ostream* os) { *os << r.name; }

class PushLease : public RemoteSync, public ::testing::WithParamInterface<std::tuple<LeaseCase, LeaseRoad>> {};

TEST_P(PushLease, ReplacesOnlyWhatTheCloneLastRecorded) {
  const auto& [c, road] = GetParam();
  const std::string bare = bare_remote("team.git");
  const std::string clone = clone_of(bare);
  std::string kept;
  const std::string refusal =
      push_feature(road.token, [&](GitServiceLocal& service, const std::string& b, const std::string& cl) {
        kept = c.arrange(*this, service, b, cl);
      }, bare, clone);
  expect_lease_outcome(refusal, kept, bare, clone);
}

const LeaseCase kLeaseCases[] = {
    {"AfterAFetchTheAmendedBranchReplacesIt",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare, const std::string& clone) {
       const std::string theirs = t.commit_on_remote(bare, "feature", "feature.txt", "theirs\n");
       service.has_local_commits_ahead_of_remote_branch(clone, "feature", "origin");  // for its fetch
       t.amend_feature_at(clone, theirs);
       return std::string();
     }},
    {"AfterItsOwnPushTheAmendedBranchReplacesIt",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string&, const std::string& clone) {
       git(clone, {"checkout", "-q", "-b", "feature"});
       t.write(clone, "feature.txt", "first\n");
       t.commit_all(clone, "worker's change");
       git(clone, {"config", "--unset-all", "remote.origin.fetch"});  // git records nothing itself
       service.push_branch(clone, "feature", "origin");
       t.amend_feature_at(clone, "feature");
       return std::string();
     }},
    {"ANewBranchIsCreated",
     [](testing::GitSandbox& t, GitServiceLocal&, const std::string&, const std::string& clone) {
       git(clone, {"checkout", "-q", "-b", "feature"});
       t.write(clone, "feature.txt", "first\n");
       t.commit_all(clone, "worker's change");
       return std::string();
     }},
    {"ABranchMadeOnTheHostSinceIsRefused",
     [](testing::GitSandbox& t, GitServiceLocal&, const std::string& bare, const std::string& clone) {
       git(clone, {"checkout", "-q", "-b", "feature"});
       t.write(clone, "feature.txt", "first\n");
       t.commit_all(clone, "worker's change");
       return t.commit_on_remote(bare, "feature", "theirs.txt", "theirs\n");
     }},
    {"ABranchThatMovedSinceTheFetchIsRefused",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare, const std::string& clone) {
       const std::string fetched = t.commit_on_remote(bare, "feature", "feature.txt", "theirs\n");
       service.has_local_commits_ahead_of_remote_branch(clone, "feature", "origin");  // for its fetch
       t.amend_feature_at(clone, fetched);
       return t.commit_on_remote(bare, "feature", "review.txt", "a reviewer's note\n");
     }},
    {"AnotherProgramsFetchSinceTheServicesFetchIsRefused",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare, const std::string& clone) {
       const std::string fetched = t.commit_on_remote(bare, "feature", "feature.txt", "theirs\n");
       service.has_local_commits_ahead_of_remote_branch(clone, "feature", "origin");  // for its fetch
       t.amend_feature_at(clone, fetched);
       const std::string reviewers = t.commit_on_remote(bare, "feature", "review.txt", "a reviewer's note\n");
       // The agent's `git fetch`: the clone's remote-tracking reference now
       // names the reviewer's commit.
       git(clone, {"fetch", "-q", bare, "+refs/heads/*:refs/remotes/origin/*"});
       return reviewers;
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, PushLease,
                         ::testing::Combine(::testing::ValuesIn(kLeaseCases),
                                            ::testing::Values(LeaseRoad{"HostGit", false}, LeaseRoad{"Token", true})),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "On" + std::get<1>(info.param).name;
                         });

// A refused lease says what git saw of the host's branch, asked of the host
// where git's refusal reads the same: another commit than the run last
// fetched, no branch any more, or one the run never fetched where the push
// would create it. Each row on both roads.
struct RefusalWordsCase {
  std::string name;
  // Leaves the clone on "feature" ready to push, the remote as the row needs it.
  std::function<void(testing::GitSandbox&, GitServiceLocal&, const std::string& bare, const std::string& clone)>
      arrange;
  std::string words;  // how the refusal begins
};
void PrintTo(const RefusalWordsCase& c, std::ostream* os) { *os << c.name; }

class RefusedLease : public RemoteSync, public ::testing::WithParamInterface<std::tuple<RefusalWordsCase, LeaseRoad>> {};

TEST_P(RefusedLease, SaysWhatTheHostHeld) {
  const auto& [c, road] = GetParam();
  const std::string bare = bare_remote("team.git");
  const std::string clone = clone_of(bare);
  std::string on_host_before;
  const std::string refusal =
      push_feature(road.token, [&](GitServiceLocal& service, const std::string& b, const std::string& cl) {
        c.arrange(*this, service, b, cl);
        on_host_before = git(b, {"for-each-ref", "refs/heads/feature"});
      }, bare, clone);
  EXPECT_THAT(refusal, StartsWith(c.words));
  EXPECT_THAT(refusal, HasSubstr("stale info"));
  EXPECT_EQ(git(bare, {"for-each-ref", "refs/heads/feature"}), on_host_before) << "nothing changed on the host";
}

// The clone's "feature" fetched from the host, then amended there.
void fetch_and_amend_feature(testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare,
                             const std::string& clone) {
  const std::string fetched = t.commit_on_remote(bare, "feature", "feature.txt", "theirs\n");
  service.has_local_commits_ahead_of_remote_branch(clone, "feature", "origin");  // for its fetch
  t.amend_feature_at(clone, fetched);
}

const RefusalWordsCase kRefusalWordsCases[] = {
    {"MovedSinceTheFetch",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare, const std::string& clone) {
       fetch_and_amend_feature(t, service, bare, clone);
       t.commit_on_remote(bare, "feature", "review.txt", "a reviewer's note\n");
     },
     "Branch 'feature' moved on the host since this run fetched it; the push was refused, so that the commits "
     "pushed there since stay as they are ("},
    {"DeletedSinceTheFetch",
     [](testing::GitSandbox& t, GitServiceLocal& service, const std::string& bare, const std::string& clone) {
       fetch_and_amend_feature(t, service, bare, clone);
       git(bare, {"update-ref", "-d", "refs/heads/feature"});
     },
     "Branch 'feature' is no longer on the host: it was deleted there since this run fetched or pushed it; the "
     "push was refused, so that the branch is not made again ("},
    {"ThereThoughNeverFetched",
     [](testing::GitSandbox& t, GitServiceLocal&, const std::string& bare, const std::string& clone) {
       git(clone, {"checkout", "-q", "-b", "feature"});
       t.write(clone, "feature.txt", "first\n");
       t.commit_all(clone, "worker's change");
       t.commit_on_remote(bare, "feature", "theirs.txt", "theirs\n");
     },
     "A branch 'feature' is already on the host, which this run never fetched; the push, which may only create the "
     "branch, was refused, so that the commits there stay as they are ("},
};

INSTANTIATE_TEST_SUITE_P(Rows, RefusedLease,
                         ::testing::Combine(::testing::ValuesIn(kRefusalWordsCases),
                                            ::testing::Values(LeaseRoad{"HostGit", false}, LeaseRoad{"Token", true})),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "On" + std::get<1>(info.param).name;
                         });

TEST_F(RemoteSync, FailedPushIsOneLineAndOneFailure) {
  const std::string clone = clone_of(bare_remote());
  git(clone, {"remote", "set-url", "origin", path("missing.git")});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THROW(host_.push_branch(clone, "main", "origin"), GitCommandError);
  const auto lines = log.messages(logging::DEBUG_UI);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Error pushing"); }), 1);
}

TEST_F(RemoteSync, HostResetFetchesTheForcedRefspecAndMovesTheCurrentBranch) {
  const std::string bare = bare_remote();
  const std::string clone = clone_of(bare);
  git(clone, {"checkout", "-q", "-b", "work"});
  write(clone, "base.txt", "local edit\n");
  const std::string newest = commit_on_remote(bare, "main", "new.txt", "new\n");
  testing::RecordingGit recorder(path("bin"));

  host_.reset_to_origin_main(clone, "origin", "main");

  EXPECT_THAT(recorder.calls_of("fetch"),
              ElementsAre(ElementsAre("fetch", "origin", "+refs/heads/main:refs/remotes/origin/main")));
  EXPECT_EQ(rev_parse(clone, "work"), newest);
  EXPECT_EQ(tmp_.read("clone/base.txt"), "base\n");
  EXPECT_EQ(status(clone), "");
}

// Under PAT the fetch goes to the HTTPS form of origin's URL, even for
// another remote name, and lands in refs/remotes/<that name>/<branch>.
TEST_F(RemoteSync, TokenResetFetchesFromOriginsUrlIntoTheNamedRemote) {
  const std::string bare = bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  const std::string clone = clone_of(bare);
  git(clone, {"remote", "set-url", "origin", server.url("team.git")});
  const std::string newest = commit_on_remote(bare, "main", "new.txt", "new\n");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  pat_.reset_to_origin_main(clone, "upstream", "main");

  EXPECT_EQ(rev_parse(clone, "refs/remotes/upstream/main"), newest);
  EXPECT_EQ(rev_parse(clone, "HEAD"), newest);
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Fetching latest changes from remote 'upstream'...",
                          "Fetching +refs/heads/main:refs/remotes/upstream/main from " + server.url("team.git"),
                          "Repository reset to match upstream/main", "Current HEAD is now at: " + newest));
}

TEST_F(RemoteSync, FailedResetLeavesTheWorkTreeAlone) {
  const std::string clone = clone_of(bare_remote());
  write(clone, "base.txt", "local edit\n");
  const std::string head = rev_parse(clone, "HEAD");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_THROW(host_.reset_to_origin_main(clone, "origin", "no-such-branch"), GitCommandError);

  EXPECT_EQ(rev_parse(clone, "HEAD"), head);
  EXPECT_EQ(tmp_.read("clone/base.txt"), "local edit\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains(HasSubstr("Error resetting to origin/no-such-branch: Git failed: ")));
}

TEST_F(RemoteSync, TokenResetWithoutOriginNamesTheMissingRemote) {
  const std::string clone = clone_of(bare_remote());
  git(clone, {"remote", "remove", "origin"});
  try {
    pat_.reset_to_origin_main(clone, "origin", "main");
    FAIL() << "no failure";
  } catch (const GitCommandError& error) {
    EXPECT_STREQ(error.what(), "Git failed: error: No such remote 'origin'\n");
  }
}

struct HttpsRemoteCase {
  std::string name;
  std::optional<std::string> origin_url;  // absent: no origin
  std::optional<std::string> remote_url;
  std::string expected;                    // the URL, or the failure's text
};

class HttpsRemote : public RemoteSync, public ::testing::WithParamInterface<HttpsRemoteCase> {};

TEST_P(HttpsRemote, ChoosesAndChecksTheUrl) {
  const std::string repo = path("repo");
  git(tmp_.str(), {"init", "-q", repo});
  if (GetParam().origin_url) git(repo, {"remote", "add", "origin", *GetParam().origin_url});
  const auto opened = ::rirorer::git::Repository::open(repo);
  std::string answer;
  try {
    answer = _get_https_remote(opened, GetParam().remote_url);
  } catch (const core::RuntimeError& error) {
    answer = error.what();
  }
  EXPECT_EQ(answer, GetParam().expected);
  if (GetParam().origin_url) {
    EXPECT_EQ(git(repo, {"remote", "get-url", "origin"}), *GetParam().origin_url + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpsRemote,
    ::testing::Values(
        HttpsRemoteCase{"SshOriginConverted", "git@host:o/r.git", std::nullopt, "https://host/o/r.git"},
        HttpsRemoteCase{"OriginWinsOverGivenUrl", "https://host/o/r.git", "https://other/x.git",
                        "https://host/o/r.git"},
        HttpsRemoteCase{"PlainHttpPasses", "http://host/o/r.git", std::nullopt, "http://host/o/r.git"},
        HttpsRemoteCase{"GivenUrlWithoutOrigin", std::nullopt, "git@host:o/r.git", "https://host/o/r.git"},
        HttpsRemoteCase{"NoOriginNoUrl", std::nullopt, std::nullopt,
                        "Remote 'origin' not found and no remote_url provided. Pass remote_url (HTTPS) to proceed."},
        HttpsRemoteCase{"UnconvertibleSsh", "ssh://host/o/r.git", std::nullopt,
                        "Need an HTTPS URL for PAT auth, got 'ssh://host/o/r.git'. Pass an HTTPS URL or a "
                        "convertible SSH URL."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
