/*
 * Builds responders that lead a coding agent through fixed tool calls, one call per turn. They
 * keep no state between requests: each reads from the conversation which call ids already have a
 * result and answers with the first step that has none. Some wrap another responder and hand over
 * to it when their own steps are done or the request is not theirs. Each step therefore needs an
 * id that differs from the others in its chain.
 */
#include "testing/support/chat/file_edit_script.hpp"

#include <set>
#include <utility>

#include "support/core/json_value.hpp"

namespace rirorer::chat::testing {

namespace {

using Json = core::Json;

// Collects ids from the whole conversation, not just the last turn. A result that reports a
// failure counts as well, so a script moves on instead of repeating a failed call.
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

// The name must match exactly; a request without a tool list offers nothing.
bool offers_tool(const Json& body, const std::string& name) {
  for (const auto& tool : body.value("tools", Json::array()))
    if (tool.is_object() && tool.value("name", "") == name) return true;
  return false;
}

}  // namespace

// A full run takes three requests: no results gives the Read call, a result for it gives the Edit
// call, and a result for that gives the summary.
Responder file_edit_responder(FileEditScript script) {
  return [script = std::move(script)](const Json& body) -> std::optional<ScriptedAnswer> {
    // Returning nothing leaves the request to the queue of FakeModelApi.
    if (!body.is_object()) return std::nullopt;
    const Json& tools = body.value("tools", Json());
    // Without tools the steps cannot be carried out, so the summary is given straight away.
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
    // An answer without calls renders as "end_turn" in the Anthropic form, which ends the agent's
    // run.
    return ScriptedAnswer{.text = script.summary};
  };
}

// Plays one of two roles. A detection conversation reads the compose file, tries to write it,
// writes the result file and sums up; any other reads the compose file, writes it and sums up.
Responder runner_setup_responder(RunnerSetupScript script) {
  return [script = std::move(script)](const Json& body) -> std::optional<ScriptedAnswer> {
    if (!body.is_object()) return std::nullopt;
    const Json& tools = body.value("tools", Json());
    if (!tools.is_array() || tools.empty()) return ScriptedAnswer{.text = script.summary};
    const std::set<std::string> answered = answered_tool_calls(body);
    const auto write = [](const char* id, const std::string& path, const std::string& content) {
      return ToolCall{id, "Write", {{"file_path", path}, {"content", content}}};
    };
    // Looks for the path in the serialized body, so it matches only if JSON leaves the path
    // unescaped. The agent sends the conversation again on each turn, so the role stays the same
    // throughout.
    const bool detection = body.dump().find(script.result_file) != std::string::npos;
    // The agent program writes over a file only once it has read it.
    if (!answered.count(SCRIPT_COMPOSE_READ_ID))
      return ScriptedAnswer{.text = "Reading the compose file.",
                            .tool_calls = {{SCRIPT_COMPOSE_READ_ID, "Read", {{"file_path", script.compose_file}}}}};
    // Any result for the attempt lets the script go on, whether the write was accepted or refused.
    if (detection && !answered.count(SCRIPT_COMPOSE_ATTEMPT_ID))
      return ScriptedAnswer{.text = "Writing a compose file first.",
                            .tool_calls = {write(SCRIPT_COMPOSE_ATTEMPT_ID, script.compose_file, script.compose)}};
    // The marker stands alone on the first line of the file, with the markdown starting on the
    // second.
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

// Puts the validator steps in front of another script: search for the tools, check the replies,
// write them, check again, check the documentation, then leave the rest to next.
Responder validator_checks_responder(ValidatorChecksScript script, Responder next) {
  return [script = std::move(script), next = std::move(next)](const Json& body) -> std::optional<ScriptedAnswer> {
    if (!body.is_object()) return std::nullopt;
    const Json& tools = body.value("tools", Json());
    // Unlike the two responders above, this one has no summary of its own, so next answers a
    // request without tools.
    if (!tools.is_array() || tools.empty()) return next(body);
    const std::set<std::string> answered = answered_tool_calls(body);
    const auto call = [](const char* id, const std::string& tool, Json args, const std::string& text) {
      return ScriptedAnswer{.text = text, .tool_calls = {{id, tool, std::move(args)}}};
    };
    // The search comes before the test for the validators, as they may appear in the tool list
    // only after it.
    if (!answered.count(SCRIPT_TOOL_SEARCH_ID))
      return call(SCRIPT_TOOL_SEARCH_ID, "ToolSearch",
                  {{"query", std::string("select:") + PR_COMMENTS_VALIDATOR_TOOL + "," + DOCUMENTATION_VALIDATOR_TOOL},
                   {"max_results", 5}},
                  "Loading the validators.");
    // If either validator is still absent after the search, the remaining checks are skipped and
    // next starts its own script.
    if (!offers_tool(body, PR_COMMENTS_VALIDATOR_TOOL) || !offers_tool(body, DOCUMENTATION_VALIDATOR_TOOL))
      return next(body);
    if (!answered.count(SCRIPT_REPLIES_CHECK_ID))
      return call(SCRIPT_REPLIES_CHECK_ID, PR_COMMENTS_VALIDATOR_TOOL, Json::object(), "Checking the replies.");
    if (!answered.count(SCRIPT_REPLIES_WRITE_ID))
      return call(SCRIPT_REPLIES_WRITE_ID, "Write", {{"file_path", script.replies_file}, {"content", script.replies}},
                  "Writing the replies.");
    // The second check calls the same tool under a new id; with the first id it would count as
    // answered already and be skipped.
    if (!answered.count(SCRIPT_REPLIES_RECHECK_ID))
      return call(SCRIPT_REPLIES_RECHECK_ID, PR_COMMENTS_VALIDATOR_TOOL, Json::object(), "Checking them again.");
    if (!answered.count(SCRIPT_DOCUMENTATION_CHECK_ID))
      return call(SCRIPT_DOCUMENTATION_CHECK_ID, DOCUMENTATION_VALIDATOR_TOOL, Json::object(),
                  "Checking the documentation.");
    // next sees the same body, in which none of its own ids is answered yet, so it begins at its
    // first step.
    return next(body);
  };
}

// Takes over a conversation that contains the heading and passes others to next untouched.
Responder prompt_write_responder(PromptWriteScript script, Responder next) {
  return [script = std::move(script), next = std::move(next)](const Json& body) -> std::optional<ScriptedAnswer> {
    // The search runs over serialized JSON, where quotes and line breaks are escaped, so a heading
    // containing them would not be found.
    if (!body.is_object() || body.dump().find(script.heading) == std::string::npos) return next(body);
    const Json& tools = body.value("tools", Json());
    if (!tools.is_array() || tools.empty()) return ScriptedAnswer{.text = script.summary};
    // The id comes from the script, so several of these responders can be chained without taking
    // each other's results for their own.
    if (!answered_tool_calls(body).count(script.write_id))
      return ScriptedAnswer{.text = "Writing " + script.file + ".",
                            .tool_calls = {{script.write_id,
                                            "Write",
                                            {{"file_path", script.file}, {"content", script.content}}}}};
    return ScriptedAnswer{.text = script.summary};
  };
}

// Fixes the heading and call id of prompt_write_responder. As the outermost responder it claims
// discovery conversations before the scripts behind next see them.
Responder toolchain_discovery_responder(ToolchainDiscoveryScript script, Responder next) {
  return prompt_write_responder({.heading = DISCOVERY_PROMPT_HEADING,
                                 .file = std::move(script.toolchain_file),
                                 .content = std::move(script.markdown),
                                 .summary = std::move(script.summary),
                                 .write_id = SCRIPT_TOOLCHAIN_WRITE_ID},
                                std::move(next));
}

}  // namespace rirorer::chat::testing
