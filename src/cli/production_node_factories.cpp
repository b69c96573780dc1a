/*
 * Gathers the default node factories and the default route questions into one NodeFactories value.
 * Every call makes new factory objects, and all of them are built from the same collaborators, so
 * the graph families of one run work on one shared set.
 */
#include "cli/production_node_factories.hpp"

#include <memory>

#include "workflow/builder/create_pull_request/default_pull_request_node_factory.hpp"
#include "workflow/node_action/agent/default_agent_node_factory.hpp"
#include "workflow/node_action/core/default_core_node_factory.hpp"
#include "workflow/node_action/fix_issue/default_fix_issue_node_factory.hpp"
#include "workflow/node_action/repo/default_repo_node_factory.hpp"
#include "workflow/node_action/rirorer/default_rirorer_node_factory.hpp"
#include "workflow/task_setup/default_route_questions.hpp"

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(const workflow::task_setup::TaskCollaborators& collaborators) {
  namespace node_action = workflow::node_action;
  // Designated initialisers must follow the order in which NodeFactories declares its fields, so
  // reordering them there means reordering them here. A field not named here still compiles and
  // just takes its default.
  return workflow::builder::NodeFactories{
      .repo = std::make_shared<node_action::DefaultRepoNodeFactory>(collaborators),
      .core = std::make_shared<node_action::DefaultCoreNodeFactory>(collaborators),
      .fix_issue = std::make_shared<node_action::DefaultFixIssueNodeFactory>(collaborators),
      .agent = std::make_shared<node_action::DefaultAgentNodeFactory>(collaborators),
      .rirorer = std::make_shared<node_action::DefaultRirorerNodeFactory>(collaborators),
      .pull_request = std::make_shared<workflow::builder::DefaultPullRequestNodeFactory>(collaborators),
      .questions = std::make_shared<workflow::task_setup::DefaultRouteQuestions>(collaborators),
  };
}

}  // namespace rirorer::cli
