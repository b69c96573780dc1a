// The git-service factory and the provider that switches a repository's
// git between the host and a container.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/docker_test_support.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "workflow/github_service_factory.hpp"
#include "testing/log_capture.hpp"
#include "utils/constants.hpp"

namespace rirorer::services::git::provider {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::LogCapture;

constexpr const char* FACTORY_LOGGER = "rirorer.services.git.provider.github_service_factory";

// The token is a fixed value, and the record comes back as a shared pointer. A test can keep its
// own handle and change the record after a factory was built on it; the token test below depends
// on that.
std::shared_ptr<data::RepositoryIntegration> integration(std::optional<std::string> name,
                                                         std::optional<std::string> email) {
  auto record = std::make_shared<data::RepositoryIntegration>();
  record->committerName = std::move(name);
  record->committerEmail = std::move(email);
  record->personal_access_token = "tok-first";
  return record;
}

// A nullopt and an empty string are both inputs here, and both count as no value. The expected
// pair holds for the host service and the container service alike.
struct CommitterCase {
  std::string name;
  std::optional<std::string> committer_name;
  std::optional<std::string> committer_email;
  std::string expected_name;
  std::string expected_email;
};

class Committers : public ::testing::TestWithParam<CommitterCase> {};

TEST_P(Committers, FallBackIndependentlyToTheWorkersOwn) {
  const CommitterCase& c = GetParam();
  GithubServiceFactory factory(integration(c.committer_name, c.committer_email));

  // The factory hands out base pointers, so the casts are needed to reach the identity accessors.
  // A service of another type gives null, which the assertion must stop before the dereferences
  // below it.
  auto local = std::dynamic_pointer_cast<GitServiceLocal>(factory.create_local_service());
  auto docker = std::dynamic_pointer_cast<DockerGitService>(factory.create_docker_service("box", "/w"));

  ASSERT_TRUE(local && docker);
  EXPECT_EQ(local->author_name(), c.expected_name);
  EXPECT_EQ(local->author_email(), c.expected_email);
  EXPECT_EQ(docker->author_name(), c.expected_name);
  EXPECT_EQ(docker->author_email(), c.expected_email);
}

const std::string BOT_NAME(utils::RIRORER_AUTHOR);
const std::string BOT_EMAIL(utils::RIRORER_EMAIL);

INSTANTIATE_TEST_SUITE_P(
    Identities, Committers,
    ::testing::Values(CommitterCase{"NoneAndEmpty", std::nullopt, "", BOT_NAME, BOT_EMAIL},
                      CommitterCase{"OnlyEmail", std::nullopt, "dev@example.com", BOT_NAME, "dev@example.com"},
                      CommitterCase{"OnlyName", "Dev", std::nullopt, "Dev", BOT_EMAIL},
                      CommitterCase{"BlanksAreKept", " ", "dev@example.com", " ", "dev@example.com"}),
    [](const auto& info) { return info.param.name; });

// ElementsAre wants exactly these three lines in this order, so an extra line, or a token added to
// one of them, fails the test. A container service made without a folder is logged with
// working_dir None.
TEST(GithubServiceFactory, LogsEachServiceWithoutTheToken) {
  auto record = integration("Dev", "dev@example.com");
  record->git_remote_strategy = data::GitRemoteStrategy::HOST;
  GithubServiceFactory factory(record);
  LogCapture log(FACTORY_LOGGER);

  factory.create_local_service();
  factory.create_docker_service("box", std::nullopt);
  factory.create_docker_service("box", "/workspaces/app");

  EXPECT_THAT(log.lines(),
              ElementsAre("DEBUG Creating local GitHub service with committer name: Dev, email: dev@example.com, "
                          "remote strategy: host",
                          "DEBUG Creating Docker GitHub service with committer name: Dev, email: dev@example.com, "
                          "container: box, working_dir: None",
                          "DEBUG Creating Docker GitHub service with committer name: Dev, email: dev@example.com, "
                          "container: box, working_dir: /workspaces/app"));
}

// The factory shares the record and reads the token anew for each service, while a service already
// made keeps the token it got: before still has tok-first after the record says tok-second.
TEST(GithubServiceFactory, AReplacedTokenReachesOnlyTheServicesMadeAfterwards) {
  auto record = integration(std::nullopt, std::nullopt);
  GithubServiceFactory factory(record);
  auto before = std::dynamic_pointer_cast<DockerGitService>(factory.create_docker_service("box", std::nullopt));

  record->personal_access_token = "tok-second";
  // Must not show up in the later service: the name was nullopt when the factory was built, so
  // that service still carries BOT_NAME.
  record->committerName = "Changed later";
  auto after = std::dynamic_pointer_cast<DockerGitService>(factory.create_docker_service("box", std::nullopt));

  EXPECT_EQ(before->personal_access_token(), "tok-first");
  EXPECT_EQ(after->personal_access_token(), "tok-second");
  EXPECT_EQ(after->author_name(), BOT_NAME);  // the identity was fixed when the factory was made
  EXPECT_EQ(after->working_dir(), std::nullopt);
  EXPECT_NE(before, after);
}

// ---- the provider ----

class Provider : public git::testing::DockerSandbox {
 protected:
  // Built anew for each test, since gtest makes a fresh fixture every time. A test that needs
  // other values sets them before it constructs its provider.
  std::shared_ptr<data::RepositoryIntegration> record_ = integration("Dev", "dev@example.com");
};

TEST_F(Provider, SwitchesBetweenTheOneHostServiceAndFreshContainerServices) {
  ContainerSwitchableGitServiceProvider provider(record_);
  const std::shared_ptr<GitService> host = provider.current();
  ASSERT_TRUE(std::dynamic_pointer_cast<GitServiceLocal>(host));
  EXPECT_FALSE(provider.is_container_git());
  // Switching to the host while already there must keep the same object, not build a second one.
  provider.switch_to_local_git();
  EXPECT_EQ(provider.current(), host);

  provider.switch_to_container_git(git::testing::CONTAINER, work_);
  auto first = std::dynamic_pointer_cast<DockerGitService>(provider.current());
  ASSERT_TRUE(first);
  EXPECT_TRUE(provider.is_container_git());
  EXPECT_EQ(first->container_name(), git::testing::CONTAINER);
  EXPECT_EQ(first->working_dir(), work_);
  EXPECT_EQ(first->author_name(), "Dev");
  EXPECT_EQ(first->author_email(), "dev@example.com");

  // Leaving out the folder means none: work_ from the previous switch is not carried over.
  provider.switch_to_container_git(git::testing::CONTAINER);
  auto second = std::dynamic_pointer_cast<DockerGitService>(provider.current());
  ASSERT_TRUE(second);
  // first is still held here, so its address cannot have been reused and unequal pointers do prove
  // two separate services.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->working_dir(), std::nullopt);

  provider.switch_to_local_git();
  provider.switch_to_local_git();
  EXPECT_EQ(provider.current(), host);
  EXPECT_FALSE(provider.is_container_git());
}

// The caller's shared pointer keeps a container service alive after the provider has moved on. The
// folder argument /ignored has no effect on it: the file is staged in work_, the folder given at
// the switch.
TEST_F(Provider, AServiceHeldAcrossSwitchesKeepsWorkingAndEachNewOneWritesItsIdentity) {
  ContainerSwitchableGitServiceProvider provider(record_);
  provider.switch_to_container_git(git::testing::CONTAINER, work_);
  const std::shared_ptr<GitService> held = provider.current();
  held->stash_changes("/ignored");

  provider.switch_to_container_git(git::testing::CONTAINER, work_);
  provider.switch_to_local_git();
  write(work_, "held.txt", "h\n");
  held->stage_all("/ignored", std::nullopt);
  EXPECT_EQ(status(work_), "A  held.txt\n");

  // Drops the commands of the earlier services, so the list below belongs to the newest one alone.
  // It writes name and email before its first stash, although the held service has already worked
  // in the same repository.
  forget_calls();
  provider.switch_to_container_git(git::testing::CONTAINER, work_);
  provider.current()->stash_changes("/ignored");
  EXPECT_THAT(commands(), ElementsAre("config user.name Dev", "config user.email dev@example.com",
                                      "stash --include-untracked"));
}

TEST_F(Provider, AContainerServiceOfABitbucketRepositoryPushesWithBitbucketsTokenUser) {
  record_->provider = data::GitProvider::BITBUCKET;
  // The server is set up with TEST_TOKEN, so the fixture's tok-first has to be replaced, and
  // before the provider is built on the record.
  record_->personal_access_token = git::testing::TEST_TOKEN;
  git::testing::SmartHttpServer server(tmp_.str(), git::testing::TEST_TOKEN, "x-token-auth");
  route_bitbucket(server.url("github/"), "https://bitbucket.org/o/r.git");
  ContainerSwitchableGitServiceProvider provider(record_);
  provider.switch_to_container_git(git::testing::CONTAINER, work_);

  provider.current()->push_branch("/ignored", "main", "origin");

  // The push puts the token user and token into the remote's address for the transfer. The next
  // check wants the plain address back afterwards, and the last one shows that the server really
  // received credentials.
  EXPECT_THAT(commands(), ::testing::Contains("remote set-url origin https://x-token-auth:" +
                                              std::string(git::testing::TEST_TOKEN) + "@bitbucket.org/o/r.git"));
  EXPECT_EQ(remote_url(), "https://bitbucket.org/o/r.git");
  EXPECT_FALSE(server.authorizations().empty());
}

}  // namespace
}  // namespace rirorer::services::git::provider
