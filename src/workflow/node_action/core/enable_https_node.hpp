#pragma once
// Exposes the started application over HTTPS through the platform, for a
// task whose allowHttps is set, and keeps the returned addresses in
// deployed_app_urls. Nothing it meets stops the graph:
//
//   road                                             | level    | result
//   -------------------------------------------------|----------|------------------------------------
//   no task, or allowHttps not true                  | INFO_UI  | the state it got
//   runner project path empty or not a folder        | WARN_UI  | the state it got
//   no compose file in the runner's tool folder      | WARN_UI  | the state it got
//   reading the compose file's ports raises          | ERROR_UI | the state it got
//   no published port mapping                        | WARN_UI  | the state it got
//   the platform answers a list of URLs              | INFO_UI  | deployed_app_urls: that list
//   the platform answers another status than 200     | WARN_UI  | the state it got (earlier URLs kept)
//   the platform answers 200 without URLs            | WARN_UI  | the state it got (earlier URLs kept)
//   no runner project, the platform unreachable      | the error leaves the node
//
// The ports sent are the published mappings of every service of the compose
// file ("8080:80"), in file order; a mapping that names a variable is sent
// only when it expands to ports (utils::extract_published_ports_from_compose).
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::quorvelta {
class QuorveltaApiService;
}  // namespace rirorer::services::quorvelta

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class EnableHttpsNode final : public BaseNodeAction<FixTaskState> {
 public:
  EnableHttpsNode(std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
                  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

}  // namespace rirorer::workflow::node_action
