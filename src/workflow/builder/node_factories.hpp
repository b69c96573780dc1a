#pragma once
// Where the task graphs get their nodes from: one factory per node family,
// and the questions the routers ask. The graph builders own the graphs'
// shape (which nodes, under which phase names, wrapped how, joined by which
// routers); the nodes come from these factories. The command line gives the
// production factories, tests give scripted ones.
#include <memory>

#include "workflow/builder/route_questions.hpp"
#include "workflow/node_action/app/app_node_factory.hpp"
#include "workflow/node_action/coding/coding_node_factory.hpp"
#include "workflow/node_action/docs/docs_node_factory.hpp"
#include "workflow/node_action/pull_request/pull_request_node_factory.hpp"
#include "workflow/node_action/repo/repo_node_factory.hpp"
#include "workflow/node_action/tests/test_node_factory.hpp"

namespace rirorer::workflow::builder {

// Every member is required; the builders check them once.
struct NodeFactories {
  std::shared_ptr<node_action::RepoNodeFactory> repo;
  std::shared_ptr<node_action::AppNodeFactory> app;
  std::shared_ptr<node_action::TestNodeFactory> tests;
  std::shared_ptr<node_action::CodingNodeFactory> coding;
  std::shared_ptr<node_action::PullRequestNodeFactory> pull_request;
  std::shared_ptr<node_action::DocsNodeFactory> docs;
  std::shared_ptr<RouteQuestions> questions;
};

// Raises core::InvalidValueError "<who> needs the <family> node factory" for
// the first member that is null.
void check_node_factories(const NodeFactories& nodes, const char* who);

}  // namespace rirorer::workflow::builder
