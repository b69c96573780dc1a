#pragma once
// What the tests of the graph states share: a state's keys in declaration
// order, and message pointers that stand for distinct messages.
#include <memory>
#include <string>
#include <vector>

#include "support/graph/state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::testing {

template <graph::GraphState S>
std::vector<std::string> declared_keys() {
  std::vector<std::string> out;
  S::state_schema().for_each([&](const auto& key) { out.emplace_back(key.name); });
  return out;
}

// Messages are opaque to the state: distinct pointers stand for distinct
// messages and are never dereferenced here.
inline workflow::state::MessagePtr message_token() {
  auto owner = std::make_shared<char>('m');
  return workflow::state::MessagePtr(owner, reinterpret_cast<const workflow::model::Message*>(owner.get()));
}

}  // namespace rirorer::testing
