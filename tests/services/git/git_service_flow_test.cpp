// The whole road of a task's change through the public service only: clone,
// branch, stage, commit and push, over loopback HTTP with the token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::Contains;
using testing::git;

class GitServiceFlow : public testing::GitSandbox {};

TEST_F(GitServiceFlow, CloneBranchCommitAndPush) {
  const std::string bare = bare_remote("team.git");
  const std::string token = "pat-FlowToken42";
  testing::SmartHttpServer server(tmp_.str(), token);
  const std::string url = server.url("team.git");
  const std::string clone = path("work/team");
  rirorer::testing::LogCapture log("rirorer.services.git");
  GitServiceLocal service_impl("Rirorer Bot", "bot@example.com", token, data::GitRemoteStrategy::PAT);
  GitService& service = service_impl;

  service.clone_repository(clone, "http://" + token + "@" + url.substr(7), std::string("main"));
  service.create_and_checkout_branch(clone, "fix/issue-1", "main");
  write(clone, "fix.txt", "fixed\n");
  service.stage_all(clone, std::nullopt);
  service.create_commit(clone, "Fix the issue\n\nDetails.");
  service.push_branch(clone, "fix/issue-1", std::string(DEFAULT_REMOTE_NAME));

  EXPECT_EQ(git(bare, {"log", "-1", "--format=%an <%ae>|%cn <%ce>", "fix/issue-1"}),
            "Rirorer Bot <bot@example.com>|Rirorer Bot <bot@example.com>\n");
  EXPECT_EQ(git(bare, {"log", "-1", "--format=%B", "fix/issue-1"}), "Fix the issue\n\nDetails.\n");
  EXPECT_EQ(git(bare, {"show", "fix/issue-1:fix.txt"}), "fixed\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Cloning repository from " + url + " to " + clone + " (branch=main)..."));
  EXPECT_FALSE(log.contains(token));
}

}  // namespace
}  // namespace rirorer::services::git
