// Creating and checking out branches, with the fetch of the base under
// either strategy and the fall-backs when the remote cannot be reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using data::GitRemoteStrategy;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::git;
using rirorer::testing::LoggedLine;


// Runs the service's branch creation and checkout on real clones of bare remotes. Most tests first
// make the clone and then change the remote or its address, so that the clone's own refs are out
// of date or its fetch fails. They then compare commits, the git calls recorded and the lines
// logged. The members host_ and pat_ are the same service under the two remote strategies.
class Branches : public testing::ServiceSandbox {
 protected:
  std::string current_branch(const std::string& repo) {
    std::string name = git(repo, {"rev-parse", "--abbrev-ref", "HEAD"});
    // Drops the line feed that ends git's output. On a detached HEAD the name would be "HEAD".
    name.pop_back();
    return name;
  }
  // A clone whose origin then points at a closed loopback port.
  std::string clone_with_unreachable_origin() {
    const std::string clone = clone_of(bare_remote());
    // The address changes only after the clone has succeeded, so the clone keeps its commits and
    // remote refs while later fetches fail.
    git(clone, {"remote", "set-url", "origin", "http://127.0.0.1:9/gone.git"});
    return clone;
  }
};

// Under PAT only the base is fetched, with the token, and the new branch
// starts at the remote's newest commit, not at the stale local copy.
TEST_F(Branches, NewBranchStartsAtTheFetchedBase) {
  const std::string bare = bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  const std::string clone = clone_of(bare);
  git(clone, {"remote", "set-url", "origin", server.url("team.git")});
  // Committed after the clone was made, so both main and origin/main in the clone are one commit
  // behind until the service fetches.
  const std::string newest = commit_on_remote(bare, "main", "new.txt", "new\n");
  testing::RecordingGit recorder(path("bin"));

  pat_.create_and_checkout_branch(clone, "work", "main");

  EXPECT_EQ(current_branch(clone), "work");
  EXPECT_EQ(rev_parse(clone, "work"), newest);
  // The refspec writes the fetched commit to origin/main, and its plus sign lets that ref move
  // even when the remote's history was rewritten. Exactly one fetch is allowed.
  EXPECT_THAT(recorder.calls_of("fetch"),
              ElementsAre(ElementsAre("fetch", "origin", "+refs/heads/main:refs/remotes/origin/main")));
  // By default git sets an upstream for a branch started from a remote-tracking ref, so its
  // absence has to be checked.
  EXPECT_THAT(git(clone, {"config", "--list"}), ::testing::Not(HasSubstr("branch.work.")));  // no upstream
}

TEST_F(Branches, HostBaseFetchUsesThePlainBranchName) {
  const std::string bare = bare_remote();
  const std::string clone = clone_of(bare);
  const std::string newest = commit_on_remote(bare, "main", "new.txt", "new\n");
  testing::RecordingGit recorder(path("bin"));

  host_.create_and_checkout_branch(clone, "work", "main");

  EXPECT_EQ(rev_parse(clone, "work"), newest);
  // The new branch still starts at the newest commit, although the fetch names no destination ref.
  EXPECT_THAT(recorder.calls_of("fetch"), ElementsAre(ElementsAre("fetch", "origin", "main")));
}

struct FallBackCase {
  std::string name;
  bool local_base;      // a local branch of the base's name exists
  bool cached_remote;   // refs/remotes/origin/<base> exists
  // The complete list of DEBUG lines expected, in order.
  std::vector<std::string> debug_lines;
};

class BaseFallBack : public Branches, public ::testing::WithParamInterface<FallBackCase> {};

TEST_P(BaseFallBack, UnreachableRemoteFallsBackAfterOneWarning) {
  const std::string clone = clone_with_unreachable_origin();
  const std::string base_commit = rev_parse(clone, "HEAD");
  // Leaves main first: renaming the checked-out branch would take HEAD along, and git refuses to
  // delete a branch that is checked out.
  git(clone, {"checkout", "-q", "-b", "other"});
  git(clone, {"branch", "-m", "main", "release"});  // no local "release" before this line
  if (!GetParam().local_base) git(clone, {"branch", "-D", "release"});
  // The remote never had a "release", so the cached ref has to be written by hand. In the other
  // row only the local branch can supply the base.
  if (GetParam().cached_remote) git(clone, {"update-ref", "refs/remotes/origin/release", base_commit});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  pat_.create_and_checkout_branch(clone, "work", "release");

  EXPECT_EQ(rev_parse(clone, "work"), base_commit);
  EXPECT_EQ(current_branch(clone), "work");
  const auto warnings = log.messages(logging::WARN_UI);
  // ASSERT stops the test here if there is no warning, before warnings[0] is read.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("Could not fetch latest 'release' from origin (Git failed: "));
  EXPECT_THAT(warnings[0], HasSubstr("); falling back to local copy."));
  // Both rows end at the same commit, so only this line tells which source the base came from.
  EXPECT_EQ(log.messages(logging::DEBUG), GetParam().debug_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BaseFallBack,
    ::testing::Values(FallBackCase{"LocalBranch", true, false, {"Resolved 'release' from local branch."}},
                      FallBackCase{"CachedRemoteRef", false, true, {"Resolved 'release' from cached remote ref."}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Branches, BaseFoundNowhereFailsAfterTheLastFetch) {
  const std::string clone = clone_of(bare_remote());
  // A PAT service without a token is enough here, since the remote is reached by path and the
  // fetch needs no credentials.
  GitServiceLocal service("Bot", "bot@example.com", std::nullopt, GitRemoteStrategy::PAT);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_THROW(service.create_and_checkout_branch(clone, "work", "nowhere"), core::InvalidValueError);

  // The order shows the path taken: no cached ref, then a fetch, then a second look that fails
  // too. Only after that is the error raised.
  EXPECT_THAT(log.messages(logging::DEBUG),
              ElementsAre("Remote ref 'refs/remotes/origin/nowhere' not found locally, fetching from origin...",
                          "Branch 'nowhere' not found after fetch."));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Error creating branch 'work': Branch 'nowhere' not found locally or on remote 'origin'"));
}

TEST_F(Branches, ExistingBranchIsLeftUnchanged) {
  const std::string bare = bare_remote();
  const std::string clone = clone_of(bare);
  git(clone, {"branch", "work", "HEAD"});
  const std::string before = rev_parse(clone, "work");
  // Moves the base past the existing branch. Without this, "work" and main would be at the same
  // commit, and a branch wrongly reset to the base would go unnoticed.
  commit_on_remote(bare, "main", "new.txt", "new\n");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_ANY_THROW(host_.create_and_checkout_branch(clone, "work", "main"));

  EXPECT_EQ(rev_parse(clone, "work"), before);
  // The failed creation must not switch branches either.
  EXPECT_EQ(current_branch(clone), "main");
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains(HasSubstr("Error creating branch 'work': ")));
}

TEST_F(Branches, CheckoutOfALocalBranchFetchesNothing) {
  const std::string clone = clone_of(bare_remote());
  git(clone, {"branch", "feature"});
  testing::RecordingGit recorder(path("bin"));
  for (auto* service : {&host_, &pat_}) {
    // Goes back to main before each service's turn, otherwise the second checkout would find
    // "feature" already checked out and prove nothing.
    git(clone, {"checkout", "-q", "main"});
    service->checkout_branch(clone, "feature");
    EXPECT_EQ(current_branch(clone), "feature");
  }
  EXPECT_THAT(recorder.calls_of("fetch"), IsEmpty());
}

TEST_F(Branches, CheckoutFromTheRemoteUnderHost) {
  const std::string bare = bare_remote();
  const std::string clone = clone_of(bare);
  // The branch is made on the remote after the clone, so the clone has neither a local branch nor
  // a remote ref for it and must fetch.
  const std::string remote_commit = commit_on_remote(bare, "pr-branch", "pr.txt", "pr\n");
  testing::RecordingGit recorder(path("bin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.checkout_branch(clone, "pr-branch");

  // The fetch names no branch, so the remote's configured refspec decides what is fetched. The
  // folder is compared too, to show that git ran in the clone.
  EXPECT_EQ(recorder.calls_with_folder_of("fetch"),
            (std::vector<testing::RecordingGit::Call>{{clone, {"fetch", "origin"}}}));
  EXPECT_EQ(current_branch(clone), "pr-branch");
  EXPECT_EQ(rev_parse(clone, "HEAD"), remote_commit);
  EXPECT_EQ(tmp_.read("clone/pr.txt"), "pr\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Fetching from 'origin' via host git (no token)...",
                          "Checked out to branch 'pr-branch' from remote."));
}

TEST_F(Branches, CheckoutOfAMissingBranchIsLoggedAndRaised) {
  const std::string clone = clone_of(bare_remote());
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THROW(host_.checkout_branch(clone, "ghost"), core::InvalidValueError);
  // A failed checkout is logged at ERROR_UI, whereas a failed creation is logged at DEBUG_UI. The
  // level is therefore compared along with the text.
  EXPECT_THAT(log.logged_lines(),
              Contains(LoggedLine{logging::ERROR_UI,
                                  "Error checking out branch 'ghost': Branch 'ghost' not found locally or on remote "
                                  "'origin'"}));
}

TEST_F(Branches, OptionLikeBranchNamesNeverReachGit) {
  const std::string clone = clone_of(bare_remote());
  testing::RecordingGit recorder(path("bin"));
  // git would read a name with a leading dash as an option. The next line puts such a name in the
  // base's place, so both arguments are covered.
  EXPECT_THROW(host_.checkout_branch(clone, "--upload-pack=x"), core::InvalidValueError);
  EXPECT_THROW(pat_.create_and_checkout_branch(clone, "work", "-main"), core::InvalidValueError);
  // Looks at git calls of every kind, not only fetches: the names must be refused before the first
  // command runs.
  EXPECT_THAT(recorder.calls(), IsEmpty());
}

}  // namespace
}  // namespace rirorer::services::git
