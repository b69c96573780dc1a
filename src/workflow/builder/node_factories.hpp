#pragma once
// Where the task graphs get their nodes from: one factory per node family
// (the family's folder holds its interface, its nodes and its default
// factory), and the questions the routers ask. The graph builders own the
// graphs' shape (which nodes, under which phase names, wrapped how, joined
// by which routers); the nodes come from these factories. The command line
// puts the default factories together, tests give scripted ones. The two
// optional steps of the task's code-validation road are not among them: the
// code-validation set-up carries those (CodeValidationWorkflowSteps).
#include <memory>

#include "workflow/builder/create_pull_request/pull_request_node_factory.hpp"
#include "workflow/builder/route_questions.hpp"
#include "workflow/node_action/agent/agent_node_factory.hpp"
#include "workflow/node_action/core/core_node_factory.hpp"
#include "workflow/node_action/fix_issue/fix_issue_node_factory.hpp"
#include "workflow/node_action/repo/repo_node_factory.hpp"
#include "workflow/node_action/rirorer/rirorer_node_factory.hpp"

namespace rirorer::workflow::builder {

// Every member is required; the builders check them once.
struct NodeFactories {
  std::shared_ptr<node_action::RepoNodeFactory> repo;           // node_action/repo/
  std::shared_ptr<node_action::CoreNodeFactory> core;           // node_action/core/
  std::shared_ptr<node_action::FixIssueNodeFactory> fix_issue;  // node_action/fix_issue/
  std::shared_ptr<node_action::AgentNodeFactory> agent;         // node_action/agent/
  std::shared_ptr<node_action::RirorerNodeFactory> rirorer;     // node_action/rirorer/
  std::shared_ptr<PullRequestNodeFactory> pull_request;         // builder/create_pull_request/
  std::shared_ptr<RouteQuestions> questions;
};

// Raises core::InvalidValueError naming `who` and the family of the first
// member that is null.
void check_node_factories(const NodeFactories& nodes, const char* who);

}  // namespace rirorer::workflow::builder
