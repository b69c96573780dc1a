#include "workflow/node_action/agent/mcp_nodes/memory_store.hpp"

#include <algorithm>
#include <utility>

#include "support/core/errors.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr char kToolSentence[] = "Create, update or delete a memory that lasts for the rest of this review.";

bool begins_with(const MemoryNamespace& ns, const MemoryNamespace& prefix) {
  return prefix.size() <= ns.size() && std::equal(prefix.begin(), prefix.end(), ns.begin());
}

// The text argument `name`; absent when the call does not carry it.
std::optional<std::string> text_argument(const core::Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || args.at(name).is_null()) return std::nullopt;
  if (!args.at(name).is_string()) throw core::TypeError(std::string("'") + name + "' must be a text");
  return args.at(name).get<std::string>();
}

std::string required_argument(const core::Json& args, const char* name, const std::string& action) {
  std::optional<std::string> value = text_argument(args, name);
  if (!value) throw core::KeyError("The action '" + action + "' needs the argument '" + name + "'");
  return std::move(*value);
}

core::Json memory_value(const std::string& content) { return core::Json{{"content", content}}; }

core::Json tool_parameters() {
  return core::Json{{"type", "object"},
                    {"properties",
                     {{"content", {{"type", "string"}, {"description", "The memory's text, to create or update it."}}},
                      {"action",
                       {{"type", "string"},
                        {"enum", core::Json::array({"create", "update", "delete"})},
                        {"default", "create"},
                        {"description", "What to do with the memory."}}},
                      {"id", {{"type", "string"}, {"description", "The id of the memory to update or delete."}}}}},
                    {"required", core::Json::array()}};
}

}  // namespace

void MemoryStore::put(const MemoryNamespace& ns, const std::string& key, core::Json value) {
  const auto found = find(ns, key);
  if (found == items_.end())
    items_.push_back(MemoryItem{ns, key, std::move(value)});
  else
    items_[static_cast<std::size_t>(found - items_.begin())].value = std::move(value);
}

std::vector<MemoryItem>::const_iterator MemoryStore::find(const MemoryNamespace& ns, const std::string& key) const {
  return std::find_if(items_.begin(), items_.end(),
                      [&](const MemoryItem& item) { return item.ns == ns && item.key == key; });
}

bool MemoryStore::contains(const MemoryNamespace& ns, const std::string& key) const {
  return find(ns, key) != items_.end();
}

bool MemoryStore::remove(const MemoryNamespace& ns, const std::string& key) {
  const auto found = find(ns, key);
  if (found == items_.end()) return false;
  items_.erase(found);
  return true;
}

std::vector<MemoryItem> MemoryStore::search(const MemoryNamespace& prefix) const {
  std::vector<MemoryItem> found;
  for (const MemoryItem& item : items_)
    if (begins_with(item.ns, prefix)) found.push_back(item);
  return found;
}

graph_utils::AgentTool create_manage_memory_tool(MemoryNamespace ns, const std::string& instructions,
                                                 std::shared_ptr<MemoryStore> store) {
  chat::ToolSpec declaration{MANAGE_MEMORY_TOOL_NAME, std::string(kToolSentence) + " " + instructions,
                             tool_parameters()};
  auto call = [ns = std::move(ns), store = std::move(store)](const core::Json& args) -> std::string {
    const std::string action = text_argument(args, "action").value_or("create");
    if (action == "create") {
      const std::string content = required_argument(args, "content", action);
      const std::string id = utils::generate_unique_uuid(32);
      store->put(ns, id, memory_value(content));
      return "created memory " + id;
    }
    if (action != "update" && action != "delete")
      throw core::InvalidValueError("Unknown action '" + action + "': use create, update or delete");
    const std::string id = required_argument(args, "id", action);
    if (!store->contains(ns, id)) throw core::KeyError("No memory with id '" + id + "'");
    if (action == "delete") {
      store->remove(ns, id);
      return "deleted memory " + id;
    }
    store->put(ns, id, memory_value(required_argument(args, "content", action)));
    return "updated memory " + id;
  };
  return graph_utils::AgentTool{std::move(declaration), std::move(call)};
}

}  // namespace rirorer::workflow::node_action
