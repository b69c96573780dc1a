/*
 * Tests the factory pointers in a fixed order and throws at the first null, so a set with several
 * gaps reports one per call.
 */
#include "workflow/builder/node_factories.hpp"

#include <string>

#include "support/core/errors.hpp"

namespace rirorer::workflow::builder {

void check_node_factories(const NodeFactories& nodes, const char* who) {
  // `who` is turned into a std::string once a pointer is null, so it must itself be a non-null C
  // string.
  const auto require = [who](bool present, const char* family) {
    if (!present) throw core::InvalidValueError(std::string(who) + " needs the " + family + " node factory");
  };
  require(nodes.repo != nullptr, "repository");
  require(nodes.core != nullptr, "core");
  require(nodes.fix_issue != nullptr, "fix-issue");
  require(nodes.agent != nullptr, "agent");
  require(nodes.rirorer != nullptr, "rirorer");
  require(nodes.pull_request != nullptr, "pull-request");
  require(nodes.questions != nullptr, "route-question");
}

}  // namespace rirorer::workflow::builder
