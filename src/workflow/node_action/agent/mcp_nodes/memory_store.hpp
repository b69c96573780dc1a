#pragma once
// The long-term memory of one tool-server files review: items that the
// model writes through its "manage_memory" tool, read back by namespace.
//
// The store lives in memory for one review and nothing in it is embedded:
// no search carries a query, so an index would only send the model's notes
// on project files to an embeddings service for nothing.
//
//   put(ns, key, value)   a new key goes to the end; a key already held
//                         under `ns` takes the new value in its place
//   contains(ns, key)     whether such an item is held
//   remove(ns, key)       false when no such item is held
//   search(prefix)        every item whose namespace begins with `prefix`,
//                         in write order
//
// create_manage_memory_tool(ns, instructions, store): the tool
// "manage_memory" over the store, writing under `ns`; its description is
// one sentence of ours followed by the caller's instructions. Arguments:
//   content   the memory's text (create, update); the item's value is
//             {"content": content}
//   action    "create" (the default), "update" or "delete"
//   id        the memory's id (update, delete)
// Answers a line naming what was done and the memory's id (a new random id
// on create). Failures are thrown, and the tool step answers them to the
// model as "Error: …":
//   an id no memory has            core::KeyError naming the id
//   a missing id or content        core::KeyError naming the argument and
//                                  the action
//   an argument that is no text    core::TypeError naming it
//   any other action               core::InvalidValueError naming it
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "workflow/graph/tool_agent.hpp"

namespace rirorer::workflow::node_action {

using MemoryNamespace = std::vector<std::string>;

struct MemoryItem {
  MemoryNamespace ns;
  std::string key;
  std::optional<core::Json> value;  // absent: an item without a value
};

class MemoryStore {
 public:
  void put(const MemoryNamespace& ns, const std::string& key, core::Json value);
  bool contains(const MemoryNamespace& ns, const std::string& key) const;
  bool remove(const MemoryNamespace& ns, const std::string& key);
  std::vector<MemoryItem> search(const MemoryNamespace& prefix) const;

 private:
  std::vector<MemoryItem>::const_iterator find(const MemoryNamespace& ns, const std::string& key) const;

  std::vector<MemoryItem> items_;  // in write order
};

inline constexpr char MANAGE_MEMORY_TOOL_NAME[] = "manage_memory";

graph_utils::AgentTool create_manage_memory_tool(MemoryNamespace ns, const std::string& instructions,
                                                 std::shared_ptr<MemoryStore> store);

}  // namespace rirorer::workflow::node_action
