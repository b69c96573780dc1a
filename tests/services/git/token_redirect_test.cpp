// A remote that has moved, on the token road: its first answer sends git to
// another server on another port, one that serves the discovery to anyone
// and then asks for credentials. Every command that hands git the token
// fails with git's words naming the redirect, and the other server, which
// holds a copy of the repository, gets no request carrying the token and no
// commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::git;
using testing::TEST_TOKEN;

class TokenRedirect : public testing::ServiceSandbox {
 public:
  // The remote's address: the moved remote's, whose discovery is sent to
  // the other server.
  std::string remote_url() const { return moved_.base_url() + "/team.git"; }
  // A clone by path of the repository, its origin the moved remote.
  std::string clone_of_moved(const std::string& name) {
    const std::string clone = clone_of(elsewhere_bare_, name);
    git(clone, {"remote", "set-url", "origin", remote_url()});
    return clone;
  }
  // A repository without commits, its origin the moved remote.
  std::string empty_repo_of_moved(const std::string& name) {
    const std::string repo = path(name);
    git(tmp_.str(), {"init", "-q", "-b", "main", repo});
    git(repo, {"remote", "add", "origin", remote_url()});
    return repo;
  }
  std::string elsewhere_refs() const { return git(elsewhere_bare_, {"for-each-ref", "--format=%(objectname) %(refname)"}); }

  std::string elsewhere_bare_ = bare_remote("elsewhere/team.git");
  std::string feature_ = commit_on_remote(elsewhere_bare_, "feature", "feature.txt", "feature\n");
  testing::SmartHttpServer elsewhere_{path("elsewhere"), TEST_TOKEN, "git", true};
  rirorer::testing::FakePlatform moved_;
};

struct RedirectCase {
  std::string name;
  std::function<void(TokenRedirect&, GitServiceLocal&)> command;
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class TokenCommands : public TokenRedirect, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TokenCommands, FailNamingTheRedirectAndNeverReachTheOtherServer) {
  rirorer::testing::redirect_repository(moved_, "team.git", elsewhere_.origin());
  const std::string refs_before = elsewhere_refs();

  std::string message;
  try {
    GetParam().command(*this, pat_);
    ADD_FAILURE() << "the command went through";
  } catch (const GitCommandError& error) {
    message = error.what();
  }

  EXPECT_THAT(message, HasSubstr("The requested URL returned error: 302"));
  EXPECT_THAT(rirorer::testing::requests_carrying(elsewhere_.requests(), TEST_TOKEN), IsEmpty());
  EXPECT_EQ(elsewhere_refs(), refs_before);
  // The remote's own origin was asked, with the token, and only once.
  ASSERT_EQ(moved_.requests().size(), 1u);
  EXPECT_THAT(moved_.requests()[0].target, HasSubstr("/team.git/info/refs?service=git-"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TokenCommands,
    ::testing::Values(
        RedirectCase{"Clone",
                     [](TokenRedirect& t, GitServiceLocal& s) {
                       s.clone_repository(t.path("clone"), t.remote_url(), std::nullopt);
                     }},
        RedirectCase{"FetchOfOneBranch",
                     [](TokenRedirect& t, GitServiceLocal& s) {
                       s.reset_to_origin_main(t.clone_of_moved("clone"), "origin", "main");
                     }},
        RedirectCase{"FetchOfOrigin",
                     [](TokenRedirect& t, GitServiceLocal& s) { s.checkout_branch(t.clone_of_moved("clone"), "feature"); }},
        RedirectCase{"Push",
                     [](TokenRedirect& t, GitServiceLocal& s) {
                       const std::string clone = t.clone_of_moved("clone");
                       t.write(clone, "work.txt", "work\n");
                       t.commit_all(clone, "work");
                       s.push_branch(clone, "main", "origin");
                     }},
        RedirectCase{"FirstCommitPush",
                     [](TokenRedirect& t, GitServiceLocal& s) {
                       s.initialize_empty_repo(t.empty_repo_of_moved("empty"), "trunk");
                     }},
        RedirectCase{"BranchListing",
                     [](TokenRedirect& t, GitServiceLocal& s) {
                       s.remote_has_branches(t.empty_repo_of_moved("killed"), "origin");
                     }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
