#pragma once
// Which coding-agent workflow a task's run uses. Members are not
// interchangeable with their texts; each member's text value is its name, and
// its form in messages is "AgentWorkFlowStrategy.<name>".
#include <string>

#include "support/core/enum_text.hpp"

namespace rirorer::workflow {

enum class AgentWorkFlowStrategy {
  REGULAR,
  USING_MCP,
  USING_CLAUDE_CODE,  // the one every context of a run is made with
  MOCK,
};

}  // namespace rirorer::workflow

template <>
struct rirorer::core::EnumTable<rirorer::workflow::AgentWorkFlowStrategy> {
  using E = rirorer::workflow::AgentWorkFlowStrategy;
  static constexpr std::string_view type_name = "AgentWorkFlowStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::REGULAR, "REGULAR", "REGULAR"},
      {E::USING_MCP, "USING_MCP", "USING_MCP"},
      {E::USING_CLAUDE_CODE, "USING_CLAUDE_CODE", "USING_CLAUDE_CODE"},
      {E::MOCK, "MOCK", "MOCK"},
  };
};

namespace rirorer::workflow {

RIRORER_ENUM_OSTREAM(AgentWorkFlowStrategy);

// The member's form in messages.
inline std::string message_text(AgentWorkFlowStrategy strategy) {
  return "AgentWorkFlowStrategy." + std::string(core::enum_name(strategy));
}

}  // namespace rirorer::workflow
