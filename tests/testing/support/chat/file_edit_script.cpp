#include "testing/support/chat/file_edit_script.hpp"

#include <set>
#include <utility>

namespace rirorer::chat::testing {

namespace {

using Json = nlohmann::ordered_json;

std::set<std::string> answered_tool_calls(const Json& body) {
  std::set<std::string> answered;
  for (const auto& message : body.value("messages", Json::array())) {
    const Json& content = message.value("content", Json());
    if (!content.is_array()) continue;
    for (const auto& block : content)
      if (block.value("type", "") == "tool_result") answered.insert(block.value("tool_use_id", ""));
  }
  return answered;
}

}  // namespace

Responder file_edit_responder(FileEditScript script) {
  return [script = std::move(script)](const Json& body) -> std::optional<ScriptedAnswer> {
    if (!body.is_object()) return std::nullopt;
    const Json& tools = body.value("tools", Json());
    if (!tools.is_array() || tools.empty()) return ScriptedAnswer{.text = script.summary};
    const std::set<std::string> answered = answered_tool_calls(body);
    if (!answered.count(SCRIPT_READ_ID))
      return ScriptedAnswer{.text = "Reading the file first.",
                            .tool_calls = {{SCRIPT_READ_ID, "Read", {{"file_path", script.file_path}}}}};
    if (!answered.count(SCRIPT_EDIT_ID))
      return ScriptedAnswer{.text = "Changing it now.",
                            .tool_calls = {{SCRIPT_EDIT_ID,
                                            "Edit",
                                            {{"file_path", script.file_path},
                                             {"old_string", script.old_text},
                                             {"new_string", script.new_text}}}}};
    return ScriptedAnswer{.text = script.summary};
  };
}

Responder runner_setup_responder(RunnerSetupScript script) {
  return [script = std::move(script)](const Json& body) -> std::optional<ScriptedAnswer> {
    if (!body.is_object()) return std::nullopt;
    const Json& tools = body.value("tools", Json());
    if (!tools.is_array() || tools.empty()) return ScriptedAnswer{.text = script.summary};
    const std::set<std::string> answered = answered_tool_calls(body);
    const auto write = [](const char* id, const std::string& path, const std::string& content) {
      return ToolCall{id, "Write", {{"file_path", path}, {"content", content}}};
    };
    const bool detection = body.dump().find(script.result_file) != std::string::npos;
    // The agent program writes over a file only once it has read it.
    if (!answered.count(SCRIPT_COMPOSE_READ_ID))
      return ScriptedAnswer{.text = "Reading the compose file.",
                            .tool_calls = {{SCRIPT_COMPOSE_READ_ID, "Read", {{"file_path", script.compose_file}}}}};
    if (detection && !answered.count(SCRIPT_COMPOSE_ATTEMPT_ID))
      return ScriptedAnswer{.text = "Writing a compose file first.",
                            .tool_calls = {write(SCRIPT_COMPOSE_ATTEMPT_ID, script.compose_file, script.compose)}};
    if (detection && !answered.count(SCRIPT_RESULT_WRITE_ID))
      return ScriptedAnswer{
          .text = "Writing the result file.",
          .tool_calls = {write(SCRIPT_RESULT_WRITE_ID, script.result_file, "RUN_INSTRUCTIONS_FOUND\n" + script.markdown)}};
    if (!detection && !answered.count(SCRIPT_COMPOSE_WRITE_ID))
      return ScriptedAnswer{.text = "Writing the compose file.",
                            .tool_calls = {write(SCRIPT_COMPOSE_WRITE_ID, script.compose_file, script.compose)}};
    return ScriptedAnswer{.text = script.summary};
  };
}

}  // namespace rirorer::chat::testing
