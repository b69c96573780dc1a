#pragma once
// The result of one changes-generator or coding-agent run, as it travels in
// the agent's result and in the graph state under "ai_result_changes".
#include <string>
#include <utility>
#include <vector>

#include "support/core/json_value.hpp"

namespace rirorer::workflow::state {

// Every builder gives all three fields: the texts are empty, never absent,
// and the list is empty when the run read no file.
struct AiResultChanges {
  std::string changes_diff;                 // diff text over all repositories; "" without changes
  std::string ai_response;                  // the generator's final answer
  std::vector<std::string> reviewed_files;  // paths of the project files the generator read

  AiResultChanges(std::string changes_diff, std::string ai_response, std::vector<std::string> reviewed_files)
      : changes_diff(std::move(changes_diff)),
        ai_response(std::move(ai_response)),
        reviewed_files(std::move(reviewed_files)) {}

  bool operator==(const AiResultChanges&) const = default;
};

}  // namespace rirorer::workflow::state

// Rendering only (trace lines of the graph state); the record has no stored form.
template <>
struct rirorer::core::JsonCodec<rirorer::workflow::state::AiResultChanges> {
  static Json encode(const rirorer::workflow::state::AiResultChanges& value) {
    Json out = Json::object();
    out["changes_diff"] = value.changes_diff;
    out["ai_response"] = value.ai_response;
    out["reviewed_files"] = value.reviewed_files;
    return out;
  }
};
