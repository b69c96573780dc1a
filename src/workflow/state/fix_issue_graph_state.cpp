#include "workflow/state/fix_issue_graph_state.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::workflow::state {

const core::JsonFields<FailureEntry>& FailureEntry::json_fields() {
  static const auto fields = core::JsonFields<FailureEntry>()
                                 .field("node_name", &FailureEntry::node_name)
                                 .field("reason", &FailureEntry::reason);
  return fields;
}

const core::JsonFields<FailureStateFields>& FailureStateFields::json_fields() {
  static const auto fields = core::JsonFields<FailureStateFields>()
                                 .field("failures", &FailureStateFields::failures)
                                 .field("critical_failure", &FailureStateFields::critical_failure);
  return fields;
}

}  // namespace rirorer::workflow::state
