#pragma once
// What every provider's chat client does alike, whatever its wire format:
// binding tools gives a new client of the same provider and options with
// those tools and that tool choice, and the serialized form names the
// provider's class ({"name": NAME, "id": ["rirorer", "chat", NAME],
// "model": <model>}). `Provider` derives from ProviderChatModel<Provider>,
// names itself in `NAME` and is made from (http, options, tools).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/chat/chat_model.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::chat {

template <class Provider>
class ProviderChatModel : public ChatModel {
 public:
  using ChatModel::bind_tools;
  std::unique_ptr<ChatModel> bind_tools(std::vector<ToolSpec> tools,
                                        std::optional<std::string> tool_choice) const final {
    auto bound = std::make_unique<Provider>(http_, options_, std::move(tools));
    bound->tool_choice_ = std::move(tool_choice);
    return bound;
  }
  core::Json serialized() const final {
    return {{"name", Provider::NAME}, {"id", {"rirorer", "chat", Provider::NAME}}, {"model", options_.model}};
  }

 protected:
  using ChatModel::ChatModel;
};

}  // namespace rirorer::chat
