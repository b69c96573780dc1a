#pragma once
// The declared state type of the application start and stop nodes, which in
// fact read and write fix-task keys. Nothing creates one.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/project_info.hpp"
#include "data/test_case.hpp"
#include "support/graph/state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::state {

struct CliWorkflowState {
  std::optional<std::optional<data::ProjectInfo>> project_info;
  std::optional<bool> improve_mode;
  std::optional<AppRunnerManagerPtr> app_runner_manager;
  std::optional<std::vector<data::TestCase>> test_cases;
  std::optional<bool> developer_mode;
  std::optional<std::string> developer_feature_prompt;

  bool operator==(const CliWorkflowState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<CliWorkflowState>(std::make_tuple(
        graph::state_key<CliWorkflowState>("project_info", &CliWorkflowState::project_info),
        graph::state_key<CliWorkflowState>("improve_mode", &CliWorkflowState::improve_mode),
        graph::state_key<CliWorkflowState>("app_runner_manager", &CliWorkflowState::app_runner_manager),
        graph::state_key<CliWorkflowState>("test_cases", &CliWorkflowState::test_cases),
        graph::state_key<CliWorkflowState>("developer_mode", &CliWorkflowState::developer_mode),
        graph::state_key<CliWorkflowState>("developer_feature_prompt", &CliWorkflowState::developer_feature_prompt)));
  }
};

}  // namespace rirorer::workflow::state
