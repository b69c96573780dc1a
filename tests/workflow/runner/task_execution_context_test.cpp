/*
 * Checks how a task's execution context is created for a first run and derived for a follow-up.
 * The fixture gives the factory two builder lambdas that store their string arguments and return
 * services, plus a resolver that stores task ids, so a test can compare what was built with what
 * the returned context holds. The stored arguments and the temp_ folders under the per-test
 * directory fill up as the factory is called, so their counts show which steps ran and, after a
 * failure, how far creation got.
 */
#include "workflow/runner/execution/task_execution_context.hpp"

#include <filesystem>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "testing/log_capture.hpp"
#include "support/core/errors.hpp"
#include "task_loop_doubles.hpp"
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::runner {
namespace {

using rirorer::testing::FakeQuorveltaApiService;
using test_doubles::make_task;
using test_doubles::RecordingResolver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::tuple<std::string, std::string, std::string>;

class ContextFactory : public ::testing::Test {
 protected:
  rirorer::testing::TempDir dir;
  std::shared_ptr<const PathManager> path_manager =
      std::make_shared<const PathManager>(dir.str(), dir.str() + "/logs/run.log");
  WorkflowConfigPtr config = std::make_shared<WorkflowConfig>();
  std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>(path_manager);
  // One tuple per builder call, in the order the factory passed the arguments, so the size is also
  // the number of services built.
  std::vector<Args> api_builds;
  std::vector<Args> cli_builds;
  // Read when the CLI builder is called, not when the factory is constructed, so a test may switch
  // it on midway.
  bool real_cli = false;

  // Must stay below the members above: its initializer copies path_manager, config and resolver,
  // and members are initialized in declaration order.
  ExecutionContextFactory factory{
      path_manager,
      config,
      "rirorer-token",
      "suite-token",
      [this](const std::string& a, const std::string& b, const std::string& c) {
        api_builds.emplace_back(a, b, c);
        return std::make_shared<FakeQuorveltaApiService>();
      },
      [this](const std::string& a, const std::string& b, const std::string& c) -> CliServicePtr {
        cli_builds.emplace_back(a, b, c);
        // The fake is built without arguments and so cannot object to them; the real class is
        // needed to provoke the missing suite error.
        if (real_cli) return std::make_shared<services::quorvelta::QuorveltaCliServiceImpl>(a, b, c);
        return std::make_shared<rirorer::testing::FakeQuorveltaCliService>();
      },
      resolver,
      nullptr};

  std::vector<std::string> temp_folders() const {
    std::vector<std::string> out;
    // Looks at direct children only, and rfind from position 0 is a prefix test: "temp_ab" counts,
    // "my_temp_ab" does not. Directory order is unspecified, so an index into the result is
    // meaningful only when there is one entry.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("temp_", 0) == 0) out.push_back(entry.path().string());
    return out;
  }
};

TEST_F(ContextFactory, AFirstContextGetsNewServicesATemporaryFolderAndItsSpec) {
  auto task = std::make_shared<data::RirorerTask>(make_task("t1", "IN_PROGRESS"));
  const TaskExecutionContext context = factory.create(task);

  EXPECT_EQ(context.rirorer_task, task);  // the very record
  EXPECT_EQ(context.path_manager, path_manager);
  EXPECT_EQ(context.config, config);
  EXPECT_EQ(context.agent_strategy, AgentWorkFlowStrategy::USING_CLAUDE_CODE);
  EXPECT_FALSE(context.last_task_state.has_value());
  ASSERT_TRUE(context.task_workspace_spec);
  // The path is made by RecordingResolver, so "workspace-t1" also proves that the resolver was
  // given this task's id.
  EXPECT_EQ(context.task_workspace_spec->workdir(), dir.str() + "/workspace-t1");
  EXPECT_THAT(api_builds, ElementsAre(Args{"rirorer-token", "suite-token", "suite-1"}));
  ASSERT_EQ(cli_builds.size(), 1u);
  ASSERT_EQ(temp_folders().size(), 1u);
  // Ties the folder found on disk to the first argument of the CLI builder.
  EXPECT_EQ(std::get<0>(cli_builds[0]), temp_folders()[0]);
  EXPECT_EQ(std::get<1>(cli_builds[0]), "suite-token");
  EXPECT_EQ(std::get<2>(cli_builds[0]), "suite-1");
}

TEST_F(ContextFactory, EachFirstContextBuildsItsOwnServicesAndFolder) {
  const auto a = factory.create(std::make_shared<data::RirorerTask>(make_task("t1", "IN_PROGRESS")));
  const auto b = factory.create(std::make_shared<data::RirorerTask>(make_task("t2", "IN_PROGRESS")));
  // Shared pointers compare by address, and both contexts are still alive here, so unequal
  // pointers mean two separate objects.
  EXPECT_NE(a.quorvelta_api_service, b.quorvelta_api_service);
  EXPECT_NE(a.quorvelta_cli_service, b.quorvelta_cli_service);
  EXPECT_EQ(temp_folders().size(), 2u);
}

TEST_F(ContextFactory, AFollowUpReusesTheServicesAndCarriesTheFinalState) {
  const auto first = factory.create(std::make_shared<data::RirorerTask>(make_task("t1", "IN_PROGRESS")));
  data::RirorerTask next_record = make_task("t1", "IN_PROGRESS");
  next_record.testSuiteId = "another-suite";  // not read: the first task's services serve
  auto next_task = std::make_shared<data::RirorerTask>(next_record);
  TaskFinalState final_state;
  final_state.node = "collect_result";
  // Installed after the first create, so the single line expected below can only come from
  // create_next.
  rirorer::testing::LogCapture log("rirorer.workflow.runner.execution.task_execution_context");

  const TaskExecutionContext next = factory.create_next(next_task, first, final_state);

  EXPECT_EQ(next.rirorer_task, next_task);
  EXPECT_EQ(next.path_manager, first.path_manager);
  EXPECT_EQ(next.quorvelta_api_service, first.quorvelta_api_service);
  EXPECT_EQ(next.quorvelta_cli_service, first.quorvelta_cli_service);
  EXPECT_EQ(next.config, first.config);
  EXPECT_EQ(next.agent_workflow_factory, first.agent_workflow_factory);
  // The workspace spec is the part that is not shared: the resolver runs again even for the same
  // task id, hence "t1" twice.
  EXPECT_NE(next.task_workspace_spec, first.task_workspace_spec);
  EXPECT_THAT(resolver->resolved, ElementsAre("t1", "t1"));
  ASSERT_TRUE(next.last_task_state);
  EXPECT_EQ(next.last_task_state->node, "collect_result");
  EXPECT_EQ(api_builds.size(), 1u);
  EXPECT_EQ(cli_builds.size(), 1u);
  EXPECT_EQ(temp_folders().size(), 1u);
  ASSERT_EQ(log.logged_lines().size(), 1u);
  EXPECT_EQ(log.logged_lines()[0].level, logging::DEBUG_UI);
  EXPECT_THAT(log.logged_lines()[0].message, StartsWith("Creating next TaskExecutionContext for task "));
  // The log shows the new record's suite id, while the build counts above show that no builder was
  // called for it.
  EXPECT_THAT(log.logged_lines()[0].message, HasSubstr("another-suite"));

  // Derived from the context that already holds "collect_result", so this proves that nullopt
  // clears the state instead of inheriting it.
  const auto without_state = factory.create_next(next_task, next, std::nullopt);
  EXPECT_FALSE(without_state.last_task_state.has_value());
}

TEST_F(ContextFactory, ATaskWithoutSuiteGetsAnApiServiceButNoRealTestRunner) {
  data::RirorerTask record = make_task("t1", "IN_PROGRESS");
  record.testSuiteId = std::nullopt;
  EXPECT_TRUE(factory.build_quorvelta_api_service_for_task(record));
  // A missing suite id reaches the API builder as an empty string.
  EXPECT_THAT(api_builds, ElementsAre(Args{"rirorer-token", "suite-token", ""}));

  real_cli = true;
  try {
    factory.create(std::make_shared<data::RirorerTask>(record));
    FAIL() << "created";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "test_suite_id must be provided.");
  }
  // One build comes from the direct call above and one from create, which therefore builds the API
  // service before the CLI service. The empty resolver list below shows that the workspace comes
  // last.
  EXPECT_EQ(api_builds.size(), 2u);       // built before the failure
  EXPECT_EQ(temp_folders().size(), 1u);   // and the folder stays
  EXPECT_TRUE(resolver->resolved.empty());
}

TEST_F(ContextFactory, AResolverErrorReachesTheCaller) {
  resolver->error = "Runner app 'x' not found among repositories.";
  EXPECT_THROW(factory.create(std::make_shared<data::RirorerTask>(make_task("t1", "NEW"))), std::runtime_error);
  // The folder already exists when the resolver throws, and the error does not remove it.
  EXPECT_EQ(temp_folders().size(), 1u);
}

TEST_F(ContextFactory, ThePrintedContextMasksSecrets) {
  data::RirorerTask record = make_task("t1", "IN_PROGRESS");
  data::RepositoryIntegration repo;
  // Placed deep in the record, under settings and then repositories, so the text must be masked
  // through every nested level.
  repo.personal_access_token = "ghp_do_not_print";
  record.settings.emplace();
  record.settings->repositories = {repo};
  const auto context = factory.create(std::make_shared<data::RirorerTask>(record));
  const std::string text = repr(context);
  EXPECT_THAT(text, StartsWith("TaskExecutionContext(rirorer_task="));
  EXPECT_THAT(text, HasSubstr("agent_strategy=AgentWorkFlowStrategy.USING_CLAUDE_CODE"));
  EXPECT_THAT(text, HasSubstr("last_task_state=None"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("ghp_do_not_print")));
}

}  // namespace
}  // namespace rirorer::workflow::runner
