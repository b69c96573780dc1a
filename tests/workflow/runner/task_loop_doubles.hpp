#pragma once
// Doubles of the task loop's collaborators (the platform client and the
// task source are the shared fakes of testing/fakes/): a workspace resolver
// that records what it resolved, and scripted fix-task graphs.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/api/rirorer_task_fetcher.hpp"
#include "support/graph/graph.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/fakes/services/quorvelta/api/fake_rirorer_task_fetcher.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/runner/execution/timeout_provider.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::runner::test_doubles {

using ::rirorer::testing::ScriptedFetcher;

inline data::RirorerTask make_task(std::optional<std::string> id, std::optional<std::string> status) {
  data::RirorerTask task;
  task.id = std::move(id);
  task.status = std::move(status);
  task.testSuiteId = "suite-1";
  return task;
}

// Resolves every task to a one-repository workspace whose work directory names
// the task ("<workdir>/workspace-<id>") and records the ids it resolved.
class RecordingResolver : public customer_project_manager::TaskWorkspaceSpecResolver {
 public:
  explicit RecordingResolver(std::shared_ptr<const PathManager> path_manager)
      : TaskWorkspaceSpecResolver(std::move(path_manager), StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
                                  customer_project_manager::RepoManagerResolver(), true) {}

  customer_project_manager::TaskWorkspaceSpec resolve(const data::RirorerTask& rirorer_task) override {
    resolved.push_back(rirorer_task.id.value_or("None"));
    if (on_resolve) on_resolve();
    if (error) throw std::runtime_error(*error);
    if (failure) std::rethrow_exception(failure);
    data::RepositoryIntegration integration;
    integration.repo_name = "owner/app";
    auto repo = std::make_shared<const customer_project_manager::CustomerRepositorySpec>(
        integration, path_manager().workdir + "/app", path_manager().workdir + "/application_logs", std::nullopt,
        true, true);
    return customer_project_manager::TaskWorkspaceSpec(path_manager().workdir + "/workspace-" + resolved.back(), {repo},
                                                       repo, customer_project_manager::RepoManagerResolver());
  }

  std::vector<std::string> resolved;
  std::optional<std::string> error;
  std::exception_ptr failure;  // thrown as it is, kind and all
  std::function<void()> on_resolve;
};

struct UnusedTime {
  rirorer::testing::FakeClock unused_clock;
  rirorer::testing::RecordingSleeper unused_sleeper;
};

// The deadline reports expiry from its n-th test on; waits are recorded.
class ScriptedDeadline : private UnusedTime, public TimeoutProvider {
 public:
  explicit ScriptedDeadline(int expires_at_test = 0)
      : TimeoutProvider(48, unused_clock, unused_sleeper, -1), expires_at_test_(expires_at_test) {}
  bool is_expired() const override {
    ++tests;
    return expires_at_test_ > 0 && tests >= expires_at_test_;
  }
  void sleep(double seconds) override { waits.push_back(seconds); }

  mutable int tests = 0;
  std::vector<double> waits;

 private:
  int expires_at_test_;
};

using FixTaskState = state::RunTestCasesState;
using FixTaskNode = std::function<FixTaskState(const FixTaskState&)>;

// A straight graph of the given nodes, in order.
inline std::shared_ptr<const graph::CompiledGraph<FixTaskState>> chain(
    std::vector<std::pair<std::string, FixTaskNode>> nodes) {
  graph::StateGraph<FixTaskState> g;
  std::string previous(graph::START);
  for (auto& [name, node] : nodes) {
    g.add_node(name, node);
    g.add_edge(previous, name);
    previous = name;
  }
  g.add_edge(previous, graph::END);
  return g.compile();
}

}  // namespace rirorer::workflow::runner::test_doubles
