/*
 * Builds the documentation node around the coding agent taken from the collaborators it holds.
 */
#include "workflow/node_action/rirorer/default_rirorer_node_factory.hpp"

#include <memory>
#include <utility>

#include "workflow/node_action/rirorer/generate_documentation_node.hpp"

namespace rirorer::workflow::node_action {

DefaultRirorerNodeFactory::DefaultRirorerNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

FixTaskNodeObject DefaultRirorerNodeFactory::generate_documentation() {
  // Checked on each call and not in the constructor, so the factory itself can be built before
  // anything is required of its collaborators.
  collaborators_.require("GenerateDocumentationNode", {Collaborator::RIRORER_AGENT});
  return std::make_shared<GenerateDocumentationNode>(collaborators_.rirorer_agent);
}

}  // namespace rirorer::workflow::node_action
