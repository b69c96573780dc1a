// The container git service on a real container engine, with the base
// image's own git. Its push by commit, read back from git's porcelain lines,
// is confirmed where the worker sent it, and a push URL planted in the clone
// fails it naming both addresses. A Bitbucket repository whose remote has moved, its first
// answer sending git to another server on another port that serves the
// discovery to anyone and then asks for credentials. The token rides in the
// remote's URL for each network command; git in the container follows no
// redirect, so the push, the fetch before a count and the branch listing
// each fail naming the redirect, and the other server, which holds the
// repository, gets no request carrying the token and no branch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/git/branch_record.hpp"
#include "services/git/detail/docker_steps.hpp"
#include "services/git/docker_test_support.hpp"
#include "services/git/docker_git_service.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "testing/fake_platform.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/engine_test.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::HasSubstr;
using testing::git;
using testing::TEST_TOKEN;

class EngineDockerGitService : public rirorer::testing::EngineTest {
 protected:
  // A container of the base image on the host's network, `folder` mounted
  // at the same path; TearDown removes it.
  std::string start_container(const std::string& folder, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"run", "-d"};
    for (const std::string& option : label_options()) args.push_back(option);
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--network", "host", "-v", folder + ":" + folder,
                             std::string(rirorer::testing::ENGINE_BASE_IMAGE), "sleep", "infinity"});
    const rirorer::testing::DockerOutput started = rirorer::testing::run_docker(args);
    EXPECT_EQ(started.exit_code, 0) << started.err;
    return started.out.substr(0, started.out.find('\n'));
  }
  // A container as above whose git reaches HTTPS addresses by `routes`
  // alone, through the test network's helper linked to its own git's
  // programs. Empty when it could not be had (the failure reported).
  std::string start_routed_container(const std::string& folder, const testing::HttpsRoutes& routes) {
    const std::string container = start_container(folder, {"-e", "GIT_EXEC_PATH=" + routes.exec_path()});
    if (container.empty()) return container;
    const rirorer::testing::DockerOutput linked = rirorer::testing::run_docker(
        {"exec", container, "sh", "-c",
         R"(own=$(env -u GIT_EXEC_PATH git --exec-path) && for f in "$own"/*; do )"
         R"([ -e "$1/${f##*/}" ] || ln -s "$f" "$1/" || exit 1; done)",
         "sh", routes.exec_path()});
    EXPECT_EQ(linked.exit_code, 0) << linked.err;
    return linked.exit_code == 0 ? container : "";
  }
  // The bare repository `bare` with one commit on main, and its clone
  // <dir>/work on "feature", one commit ahead.
  static void work_on_feature(const rirorer::testing::TempDir& dir, const std::string& bare) {
    const std::string work = dir.str() + "/work";
    git(dir.str(), {"init", "-q", "--bare", "-b", "main", bare});
    git(dir.str(), {"init", "-q", "-b", "main", work});
    dir.write("work/base.txt", "base\n");
    git(work, {"add", "base.txt"});
    git(work, {"commit", "-q", "-m", "base"});
    git(work, {"push", "-q", bare, "main"});
    git(work, {"checkout", "-q", "-b", "feature"});
    dir.write("work/feature.txt", "feature\n");
    git(work, {"add", "feature.txt"});
    git(work, {"commit", "-q", "-m", "feature"});
  }
};

TEST_F(EngineDockerGitService, APushIsConfirmedWhereItWasSentAndAPlantedPushUrlFailsIt) {
  rirorer::testing::TempDir dir;
  const std::string root = dir.str();
  const std::string bare = root + "/hosted/o/r.git";
  const std::string planted = root + "/planted.git";
  const std::string work = root + "/work";
  git(root, {"init", "-q", "--bare", "-b", "main", planted});
  work_on_feature(dir, bare);
  git(work, {"remote", "add", "origin", "https://bitbucket.org/o/r.git"});
  // Bitbucket as the container's git reaches it: the loopback server, by
  // the test network's helper, linked to the container's own git.
  testing::SmartHttpServer server(root + "/hosted", TEST_TOKEN, "x-token-auth");
  const testing::HttpsRoutes routes(root + "/network", false);
  routes.add("bitbucket.org", std::string("x-token-auth:") + TEST_TOKEN, server.url(""));
  const std::string container = start_routed_container(root, routes);
  ASSERT_FALSE(container.empty());
  DockerGitSettings settings;
  settings.provider = data::GitProvider::BITBUCKET;
  settings.branch_record = std::make_shared<BranchRecord>();
  const std::string remote = BranchRecord::remote_of("/ignored", "origin");
  DockerGitService service("Bot", "bot@example.com", TEST_TOKEN, container, work, settings);
  rirorer::testing::LogCapture log(DOCKER_GIT_LOGGER);

  service.push_branch("/ignored", "feature", "origin");
  const std::string first = git(work, {"rev-parse", "feature"});
  EXPECT_EQ(git(bare, {"rev-parse", "feature"}), first);
  EXPECT_EQ(settings.branch_record->entry(remote, "feature").lease.value_or("") + "\n", first);

  dir.write("work/feature.txt", "second\n");
  git(work, {"commit", "-q", "-am", "second"});
  git(work, {"config", "remote.origin.pushurl", planted});
  std::string error_text;
  try {
    service.push_branch("/ignored", "feature", "origin");
    ADD_FAILURE() << "the planted push was reported as done";
  } catch (const core::Error& error) {
    error_text = error.what();
  }
  EXPECT_EQ(error_text, "The push of /ignored went to " + planted +
                            ", not to the remote recorded for it, https://bitbucket.org/o/r.git; refs/heads/feature "
                            "is not confirmed there");
  EXPECT_EQ(git(planted, {"for-each-ref", "refs/heads/"}), "")
      << "the lease, which a branch the other host lacks does not meet, refused it there";
  EXPECT_EQ(git(bare, {"rev-parse", "feature"}), first);
  EXPECT_EQ(settings.branch_record->entry(remote, "feature").lease.value_or("") + "\n", first);
  EXPECT_EQ(git(work, {"remote", "get-url", "origin"}), "https://bitbucket.org/o/r.git\n");
  for (const std::string& line : log.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr(TEST_TOKEN)));
  EXPECT_THAT(error_text, ::testing::Not(HasSubstr(TEST_TOKEN)));
}

TEST_F(EngineDockerGitService, ARemoteThatRedirectsGetsNoTokenFromTheContainersGit) {
  rirorer::testing::TempDir dir;
  const std::string root = dir.str();
  const std::string bare = root + "/elsewhere/o/r.git";
  const std::string work = root + "/work";
  work_on_feature(dir, bare);
  const std::string refs_before = git(bare, {"for-each-ref"});

  testing::SmartHttpServer elsewhere(root + "/elsewhere", TEST_TOKEN, "x-token-auth", true);
  rirorer::testing::FakePlatform moved;
  rirorer::testing::redirect_repository(moved, "o/r.git", elsewhere.origin());
  git(work, {"remote", "add", "origin", "https://bitbucket.org/o/r.git"});
  // Bitbucket's token URL leads to the server that redirects.
  const testing::HttpsRoutes routes(root + "/network", false);
  routes.add("bitbucket.org", std::string("x-token-auth:") + TEST_TOKEN, moved.base_url() + "/");

  const std::string container = start_routed_container(root, routes);
  ASSERT_FALSE(container.empty());
  DockerGitSettings settings;
  settings.provider = data::GitProvider::BITBUCKET;
  DockerGitService service("Bot", "bot@example.com", TEST_TOKEN, container, work, settings);
  rirorer::testing::LogCapture log(DOCKER_GIT_LOGGER);

  std::vector<std::string> reports;
  for (const auto& command : std::vector<std::function<void()>>{
           [&] { service.push_branch("/ignored", "feature", "origin"); },
           [&] { service.has_new_commits_on_target("/ignored", "main", "origin"); },
           [&] { service.remote_has_branches("/ignored", "origin"); }}) {
    try {
      command();
      reports.emplace_back();
    } catch (const core::Error& error) {
      reports.emplace_back(error.what());
    }
  }
  EXPECT_THAT(rirorer::testing::requests_carrying(elsewhere.requests(), TEST_TOKEN), ::testing::IsEmpty());
  EXPECT_EQ(git(bare, {"for-each-ref"}), refs_before);
  // The fetch before a count only warns.
  const std::vector<std::string> warnings = log.messages(logging::WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  if (!warnings.empty()) reports[1] = warnings[0];
  for (const std::string& report : reports) EXPECT_THAT(report, HasSubstr("The requested URL returned error: 302"));
  EXPECT_EQ(moved.requests().size(), 3u);
  EXPECT_EQ(git(work, {"remote", "get-url", "origin"}), "https://bitbucket.org/o/r.git\n");
}

}  // namespace
}  // namespace rirorer::services::git
