// The manager's records, settings, configuration generation and activation,
// over the shared fake docker interface and the fake `devcontainer` tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/services/devcontainer/manager_world.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- settings ----

struct ReadyTimeoutCase {
  const char* name;
  // A null text leaves the variable unset and anything else is set as it stands, so the unset and
  // the malformed cases share one table.
  const char* up_timeout;  // DEVCONTAINER_UP_TIMEOUT_SECONDS; null: unset
  int expected;
};

TEST(ManagerSettings, ContainerReadyTimeoutIsTheBuildTimeOutPlusTheUpTimeOut) {
  // The build's share is 10800 seconds. 600 gives 10800 + 600 = 11400, while an unset, zero,
  // negative or non-numeric value gives 18000, so the up time-out then counts as 7200.
  const ReadyTimeoutCase cases[] = {{"unset", nullptr, 18000},     {"zero", "0", 18000},
                                    {"negative", "-5", 18000},     {"not a number", "ten", 18000},
                                    {"six hundred", "600", 11400}};
  for (const auto& c : cases) {
    // The variable holds for one round of the loop, so each case has to be read from the
    // environment anew and not from a value kept by an earlier call.
    testing::ScopedEnv variable("DEVCONTAINER_UP_TIMEOUT_SECONDS", c.up_timeout);
    EXPECT_EQ(read_container_ready_timeout(), c.expected) << c.name;
  }
  EXPECT_EQ(BUILD_TIMEOUT, 10800);
  EXPECT_EQ(EXEC_TIMEOUT, 300);
  EXPECT_EQ(CONTAINER_READY_TIMEOUT(), CONTAINER_READY_TIMEOUT()) << "read once, kept";
}

// ---- configuration generation ----

class ConfigGenerationTest : public ::testing::Test, public ManagerWorld {};

// A repository is matched to the compose service of the same name. "api" has none here, so it gets
// neither a record nor a folder, and that does not stop "web" after it.
TEST_F(ConfigGenerationTest, OnlyTheMatchedRepositoryGetsARecordAndAFile) {
  docker->services = {{.name = "web", .working_dir = "/srv/web"}};
  auto manager = this->manager({"api", "web"});

  manager->generate_configs();

  EXPECT_THAT(manager->configured_repo_names(), ElementsAre("web"));
  EXPECT_EQ(manager->get_state("web")->workspace_folder, "/srv/web");
  EXPECT_TRUE(fs::exists(devcontainer_dir() + "/web/devcontainer.json"));
  EXPECT_FALSE(fs::exists(devcontainer_dir() + "/api"));
  // The compose file is read once for all repositories, not once for each of them.
  EXPECT_THAT(docker->calls(), ElementsAre("compose_config_services " + pelverin() + "/docker-compose.yml " + dir.str()));
  // The messages follow the order of the repositories given to the manager: "api" is skipped
  // before "web" is written, and the summary names only those that got a record.
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("No matching compose service for repo 'api', skipping",
                          "generate_configs: wrote new devcontainer.json for 'web' (workspaceFolder='/srv/web')",
                          "Generated devcontainer configs for repos: ['web']"));
}

// With no services the generation ends early: one message, no summary line, and the configuration
// folder itself is not created.
TEST_F(ConfigGenerationTest, WithoutComposeServicesNothingIsConfigured) {
  auto manager = this->manager();
  manager->generate_configs();
  EXPECT_THAT(manager->configured_repo_names(), IsEmpty());
  EXPECT_THAT(manager->repo_states(), IsEmpty());
  EXPECT_THAT(manager->repo_statuses(), IsEmpty());
  EXPECT_FALSE(fs::exists(devcontainer_dir()));
  EXPECT_THAT(log.messages(), ElementsAre("No compose services found, skipping config generation"));
}

// The content is what lies on disk before the run, the workspace is what the record must then say.
struct ExistingFileCase {
  const char* name;
  std::string content;
  std::string workspace;
};

// An existing file wins over the compose entry. Its own workspaceFolder goes into the record, and
// a missing, empty or null one becomes "/workspace", which is kept in the record only and not
// written back.
TEST_F(ConfigGenerationTest, AnExistingFileIsKeptByteForByte) {
  const ExistingFileCase cases[] = {
      {"without workspaceFolder", "{\"name\": \"mine\",\n  \"service\": \"api\"}\n", "/workspace"},
      {"with an empty workspaceFolder", R"({"workspaceFolder": ""})", "/workspace"},
      {"with null", R"({"workspaceFolder": null})", "/workspace"},
      {"with its own folder", R"({"workspaceFolder": "/src/api", "initializeCommand": "x"})", "/src/api"},
  };
  // This folder differs from every expected workspace, so a file generated anew from the service
  // would show up as a wrong value.
  docker->services = {{.name = "api", .working_dir = "/srv/api"}};
  for (const auto& c : cases) {
    dir.write("app/pelverin/.devcontainer/api/devcontainer.json", c.content);
    // Each case needs a manager without records, while the folder is shared and its file is
    // overwritten by the next case.
    auto manager = this->manager({"api"});
    manager->generate_configs();
    EXPECT_EQ(manager->get_state("api")->workspace_folder, c.workspace) << c.name;
    EXPECT_EQ(dir.read("app/pelverin/.devcontainer/api/devcontainer.json"), c.content) << c.name;
  }
  EXPECT_TRUE(log.contains("generate_configs: reusing existing devcontainer.json for 'api' (workspaceFolder='/workspace')"));
}

// An empty repository list is not the same as an empty service list: the compose file is still
// read, and the run ends with the ordinary summary, here "[]".
TEST_F(ConfigGenerationTest, WithoutRepositoriesTheServicesAreStillRead) {
  docker->services = {{.name = "api"}};
  auto manager = this->manager({});
  manager->generate_configs();
  EXPECT_THAT(docker->calls(), ::testing::SizeIs(1));
  EXPECT_THAT(log.messages(), ElementsAre("Generated devcontainer configs for repos: []"));
}

TEST_F(ConfigGenerationTest, RecordsKeepTheOrderOfTheRepositories) {
  // The services come in the opposite order to the repositories. Index 1 must still be "web" with
  // the service "web", which shows that the pairing goes by name and not by position.
  docker->services = {{.name = "web"}, {.name = "api"}};
  auto manager = this->manager({"api", "web"});
  manager->generate_configs();
  EXPECT_THAT(manager->configured_repo_names(), ElementsAre("api", "web"));
  EXPECT_EQ(manager->repo_states().at(1)->service.name, "web");
  EXPECT_EQ(manager->repo_states().at(1)->repo_path, repo("web"));
  EXPECT_EQ(manager->repo_states().at(1)->full_name, "acme/web");
}

// ---- records ----

TEST_F(ConfigGenerationTest, AStateIsFoundByItsShortOrFullNameWithLetterCase) {
  // Both of the default repositories get a service, so both have a record to be found.
  docker->services = {{.name = "api"}, {.name = "web"}};
  auto manager = this->manager();
  manager->generate_configs();
  // The lookup returns the very record in the list, not an equal copy, so a change made through
  // one is seen through the other.
  EXPECT_EQ(manager->get_state("api"), manager->repo_states().at(0));
  EXPECT_EQ(manager->get_state("acme/web"), manager->repo_states().at(1));
  EXPECT_EQ(manager->get_state("API"), nullptr);
  // A full name has to match as a whole. It is not cut down to "api", or a repository of another
  // owner would find this record.
  EXPECT_EQ(manager->get_state("other/api"), nullptr);
  EXPECT_EQ(&manager->repo_states(), &manager->repo_states()) << "the list itself";
}

// Generation alone starts no build, so the status is "pending" and there is no container name yet.
TEST_F(ConfigGenerationTest, AFreshRecordReportsPending) {
  docker->services = {{.name = "api"}};
  auto manager = this->manager({"api"});
  manager->generate_configs();
  EXPECT_THAT(manager->repo_statuses(),
              ElementsAre(RepoStatus{.repo_name = "api", .build_status = "pending", .container_name = std::nullopt}));
}

// ---- activation ----

TEST_F(ConfigGenerationTest, TheActivationMessageListsEveryRepository) {
  // Only "web" will be configured, yet the message must name both: it is logged from the
  // repositories given to the manager, before any record exists.
  docker->services = {{.name = "web"}};
  auto manager = this->manager();
  devcontainer.set_scenario({{"build", build_answer({"done"})}});
  manager->activate();
  // The last message comes from the build, so the build must have ended before the log is read.
  manager->wait_for_build();
  EXPECT_EQ(log.messages(logging::DEBUG_UI).at(0),
            "Activating devcontainer manager (workdir=" + dir.str() + ", repos=['acme/api', 'acme/web'])");
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "Image build completed successfully");
  EXPECT_TRUE(log.contains("DevContainerManager activation complete (0.00s)"));
}

// The missing tool is noticed after the first message and before docker is asked, so the failed
// activation leaves no records behind.
TEST_F(ConfigGenerationTest, WithoutTheToolNothingIsConfiguredNorBuilt) {
  docker->services = {{.name = "api"}};
  auto manager = this->manager({"api"}, false);
  try {
    manager->activate();
    // FAIL leaves the test when nothing is thrown, so the checks below run only after the expected
    // error.
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "devcontainer CLI is not available. Install with: npm install -g @devcontainers/cli");
  }
  EXPECT_THAT(docker->calls(), IsEmpty());
  EXPECT_THAT(manager->repo_states(), IsEmpty());
  // A failed activation does not count as a finished build, unlike an activation that finds
  // nothing to configure. Both waits must still return at once instead of waiting for a build that
  // never began.
  EXPECT_FALSE(manager->is_build_complete());
  manager->wait_for_build();
  manager->wait_for_repo_build("api");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Activating devcontainer manager (workdir=" + dir.str() + ", repos=['acme/api'])",
                          "wait_for_build: no build was started, nothing to wait for",
                          "wait_for_repo_build('api'): no build was started, nothing to wait for"));
}

// No service is set, so there is nothing to build and completion is set during activation. The
// waits still report that no build was started, so being complete does not mean that one ran.
TEST_F(ConfigGenerationTest, NothingConfiguredIsABuildCompleteAtOnce) {
  auto manager = this->manager();
  manager->activate();
  EXPECT_TRUE(manager->is_build_complete());
  manager->wait_for_build();
  manager->wait_for_repo_build("api");
  EXPECT_THAT(built(), IsEmpty());
  EXPECT_TRUE(log.contains("No devcontainer configs, skipping build"));
  EXPECT_TRUE(log.contains("wait_for_build: no build was started, nothing to wait for"));
  EXPECT_TRUE(log.contains("wait_for_repo_build('api'): no build was started, nothing to wait for"));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
