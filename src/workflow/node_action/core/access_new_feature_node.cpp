/*
 * Reports the deployed URLs to the operator through the log and hands the state back unchanged,
 * whether or not there are any.
 */
#include "workflow/node_action/core/access_new_feature_node.hpp"

#include "support/logging/file_logger.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.access_new_feature_node">
    access_new_feature_node_logger{};

}  // namespace

FixTaskState AccessNewFeatureNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = access_new_feature_node_logger();
  log.info_ui("Node Action: ---ACCESS THE NEW FEATURE---");
  // Tested from the outside in: the key is set, its value is not null, the list has entries. Each
  // dereference relies on the test before it.
  const bool have_urls = state.deployed_app_urls && *state.deployed_app_urls && !(*state.deployed_app_urls)->empty();
  if (!have_urls) {
    log.warn_ui("Deployed app URL is not available.");
    return state;
  }
  for (const auto& url : **state.deployed_app_urls) log.info_ui("Access the new feature at: {}", url);
  return state;
}

}  // namespace rirorer::workflow::node_action
