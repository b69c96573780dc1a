/*
 * Runs one agent step over the task's repositories and turns its outcome into messages, a diff
 * text and the reviewed files. run_prompt leads: it makes a driver, looks at the read-only
 * folders, runs the agent, checks those folders and only then reads the diffs, an order the result
 * depends on. run_agent chooses between a plain question and an editing run and fills the driver's
 * arguments from the strategy and the project data. The count of read-only modifications is the
 * one member that changes between runs.
 */
#include "workflow/node_action/agent/changes_generator/claude_code_changes_generator.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "data/rirorer_log_ai_interaction_request.hpp"
#include "services/claudecode/agent_tools_provider.hpp"
#include "services/claudecode/claude_model.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/agent_sdk/claude_sdk_client.hpp"
#include "support/agent_sdk/errors.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/model/message.hpp"
#include "workflow/node_action/agent/changes_generator/claude_code_changes_generator_detail.hpp"
#include "workflow/node_action/agent/changes_generator/execution_context.hpp"
#include "workflow/node_action/agent/changes_generator/readonly_guard.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using core::Json;
using services::claudecode::ClaudeCodeSdkHelper;
using services::claudecode::ClaudeResponse;
using state::RirorerAgentModifyFileStrategy;

// The generator, its execution context and its guard share one logger.
constexpr logging::FileLogger<"rirorer.workflow.node_action.agent.changes_generator.claude_code_changes_generator">
    claude_code_changes_generator_logger{};

// Goes through JSON to get a Python-style list for the log: the single item a.py prints as
// ['a.py'].
std::string list_text(const std::vector<std::string>& items) { return core::py_repr(Json(items)); }

// The task's repositories in project order: the order the agent is told them in.
RepoTexts ordered_local_dirs(const customer_project_manager::CustomerProjectsManager& manager) {
  RepoTexts dirs;
  for (const auto& project : manager.projects) dirs.set(project->repo_name(), project->local_dir());
  return dirs;
}

// A repository with no known main branch keeps its entry, with empty text as the branch.
// project->repo() is dereferenced unchecked, so each project needs its repository by now.
RepoTexts ordered_main_branches(const customer_project_manager::CustomerProjectsManager& manager) {
  RepoTexts branches;
  for (const auto& project : manager.projects) branches.set(project->repo_name(), project->repo()->main_branch.value_or(""));
  return branches;
}

// The changed files, then the pull-request files not yet listed.
std::vector<std::string> allowed_files(const customer_project_manager::CustomerProjectsManager& manager,
                                       const std::optional<std::vector<std::string>>& pr_committed_files) {
  // Example: modified files a and b with pull-request files b and c give a, b, c.
  auto& log = claude_code_changes_generator_logger();
  log.debug_ui("Modifying only local git changes.");
  std::vector<std::string> files = manager.get_modified_files_list();
  // Without pull-request files the list stays exactly as the manager gave it; duplicates are
  // dropped only when merging.
  if (pr_committed_files && !pr_committed_files->empty()) {
    log.debug_ui("Including {} PR committed files in allowed files scope", pr_committed_files->size());
    std::vector<std::string> merged;
    // The search keeps the first occurrence, so the order is stable. It is linear for each file,
    // which makes the merge quadratic in the number of files.
    for (const std::string& file : files)
      if (std::find(merged.begin(), merged.end(), file) == merged.end()) merged.push_back(file);
    for (const std::string& file : *pr_committed_files)
      if (std::find(merged.begin(), merged.end(), file) == merged.end()) merged.push_back(file);
    files = std::move(merged);
  }
  log.debug_ui("Allowed files to edit: {}", list_text(files));
  return files;
}

// {'name': 'diff'} over the repositories in project order.
std::string changes_diff_text(const customer_project_manager::CustomerProjectsManager& manager) {
  // The map is sorted by name, so the loop below walks manager.projects to get project order and
  // uses the map for lookup only.
  const std::map<std::string, std::string> diffs = manager.get_all_diffs();
  std::string out = "{";
  bool first = true;
  for (const auto& project : manager.projects) {
    auto diff = diffs.find(project->repo_name());
    // A repository without an entry is left out instead of appearing with an empty diff.
    if (diff == diffs.end()) continue;
    // One repository api with the diff +x gives {'api': '+x'}; no entries at all give {}.
    out += (first ? "" : ", ") + core::py_repr(diff->first) + ": " + core::py_repr(diff->second);
    // Cleared only after something was written, so skipped projects cannot cause a leading comma.
    first = false;
  }
  return out + "}";
}

// Content blocks are flattened to text here, so their structure does not reach the state. A role
// other than assistant or system becomes a human message.
state::MessagePtr to_state_message(const services::claudecode::ConversationMessage& message) {
  const std::string text = detail::_message_content_to_str(message.content);
  if (message.role == "assistant") return std::make_shared<const model::Message>(chat::ai_message(text));
  if (message.role == "system") return std::make_shared<const model::Message>(chat::system_message(text));
  return std::make_shared<const model::Message>(chat::human_message(text));
}

// The usage counts of the run's last result, or none when it has none or
// they cannot be read.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> usage_tokens(const ClaudeResponse& response) {
  if (response.tool_results.empty()) return {};
  // Only the last tool result is looked at; earlier ones are neither summed nor searched.
  const Json& last = response.tool_results.back();
  const Json usage = last.is_object() ? last.value("usage", Json()) : Json();
  // A missing, null or empty usage returns quietly, while the malformed cases below leave an error
  // in the log.
  if (usage.is_null() || (usage.is_string() && usage.get<std::string>().empty())) return {};
  try {
    // Usage is expected as JSON text, not as an object. Throwing sends the wrong type down the
    // same path as unparsable text.
    if (!usage.is_string()) throw core::InvalidValueError("the JSON object must be str, not " + core::py_repr(usage));
    const Json parsed = core::parse_json(usage.get<std::string>());
    // Each count stands alone: {"input_tokens": 12} yields 12 and no output count. A fractional or
    // quoted number counts as absent.
    auto count = [&](const char* key) -> std::optional<std::int64_t> {
      if (!parsed.is_object() || !parsed.contains(key) || !parsed[key].is_number_integer()) return std::nullopt;
      return parsed[key].get<std::int64_t>();
    };
    return {count("input_tokens"), count("output_tokens")};
  } catch (const std::exception& error) {
    // Unreadable usage costs the counts, not the finished run.
    claude_code_changes_generator_logger().error("Cannot get usage from response error: {}", error.what());
    return {};
  }
}

}  // namespace

ClaudeCodeSdkHelper host_sdk_helper() {
  // Made on the first call and kept for the life of the program, so the helpers built here all use
  // the same factory. The exit token passed below is what ends a run as StopRequested.
  static agent_sdk::ClaudeSDKClientFactory clients;
  return ClaudeCodeSdkHelper(clients, core::system_clock(), core::real_sleeper(), process_registry().exit_token());
}

// quorvelta_api_service may be null, which merely skips the interaction log. The projects manager
// is dereferenced in every run and the tools provider in every editing run, so neither is optional
// there.
ClaudeCodeChangesGenerator::ClaudeCodeChangesGenerator(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<services::claudecode::AgentToolsProvider> agent_tools_provider,
    std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
    std::optional<std::string> model_type, SdkHelperFactory make_driver)
    : customer_projects_manager_(std::move(customer_projects_manager)),
      agent_tools_provider_(std::move(agent_tools_provider)),
      quorvelta_api_service_(std::move(quorvelta_api_service)),
      model_type_(std::move(model_type)),
      make_driver_(std::move(make_driver)) {}

RirorerAgentResult ClaudeCodeChangesGenerator::run_prompt(const data::Prompt& prompt, const RirorerAgentRun& run) {
  auto& log = claude_code_changes_generator_logger();
  log.debug_ui("---GENERATING CHANGES WITH CLAUDE CODE---");
  // Local to this call, so each prompt gets its own driver.
  ClaudeCodeSdkHelper driver = make_driver_();
  log.debug_ui("Calling Claude Code SDK to generate changes for prompt: {}... Workdir: {}", prompt.name,
               customer_projects_manager_->get_workdir());
  // What the operator's read-only folders hold before the step, so that the
  // guard reverts the step's changes there and nothing of theirs.
  const bool guarded = run.modify_files_strategy != RirorerAgentModifyFileStrategy::DO_NOT_MODIFY &&
                       customer_projects_manager_->get_selected_repo_names();
  // Must be taken before the agent starts, since it is the baseline for the later check. Without
  // an editing strategy and a repository selection it stays empty, and the check is skipped as
  // well.
  const ReadOnlyLooks looks = guarded ? look_at_read_only_folders(*customer_projects_manager_) : ReadOnlyLooks();
  const ClaudeResponse response = run_until_exit_request(driver, prompt, run);
  if (!response.success) {
    log.error_ui("Failed to generate changes: {}", response.error.value_or("None"));
    // The text has the shape of a Python tuple: the error timeout gives ('Failed to generate
    // changes', 'timeout'), and an absent error puts None in its place.
    throw core::Error("('Failed to generate changes', " +
                      (response.error ? core::py_repr(*response.error) : std::string("None")) + ")");
  }
  // A successful run without messages still counts as a failure; this test also keeps back() below
  // from being called on an empty vector.
  if (response.messages.empty()) {
    log.error_ui("No messages returned from Claude Code SDK.");
    throw core::Error("No messages returned from Claude Code SDK.");
  }
  // The last message is taken as the answer, whatever its role.
  const std::string ai_response = detail::_message_content_to_str(response.messages.back().content);
  log.debug_ui("AI Response prompt: {}: {}", prompt.name, ai_response);

  // Has to precede changes_diff_text, so that the diffs are read after the guard has done its
  // reverting. The count goes in and comes back updated, which carries it into the next run.
  if (guarded)
    readonly_modification_count_ =
        check_readonly_violations(*customer_projects_manager_, readonly_modification_count_, looks);
  log.debug_ui("Reviewed files prompt: {}: {}", prompt.name, list_text(response.reviewed_files));
  const std::string changes_diff = changes_diff_text(*customer_projects_manager_);
  log.debug_ui("Changes diff prompt: {}: {}", prompt.name, changes_diff);
  publish_ai_log_async(prompt, response, ai_response);

  std::vector<state::MessagePtr> messages;
  for (const auto& message : response.messages) messages.push_back(to_state_message(message));
  // Failures have thrown by now, so result_subtype and terminated_early are what tells the caller
  // how a successful run ended.
  return RirorerAgentResult{
      .messages = std::move(messages),
      .ai_result_changes = state::AiResultChanges(changes_diff, ai_response, response.reviewed_files),
      .result_subtype = response.result_subtype,
      .terminated_early = response.terminated_early,
  };
}

ClaudeResponse ClaudeCodeChangesGenerator::run_until_exit_request(ClaudeCodeSdkHelper& driver,
                                                                  const data::Prompt& prompt,
                                                                  const RirorerAgentRun& run) const {
  // Only StopRequested is translated; other exceptions leave with their own type, and run_prompt
  // does not catch them either.
  try {
    return run_agent(driver, prompt, run);
  } catch (const agent_sdk::StopRequested&) {
    // The driver's stop is the program's exit token, requested once a
    // signal's clean-up is over: the run leaves as that signal's exit
    // request, which every layer above lets pass to main().
    throw program_exit_request();
  }
}

ClaudeResponse ClaudeCodeChangesGenerator::run_agent(ClaudeCodeSdkHelper& driver, const data::Prompt& prompt,
                                                     const RirorerAgentRun& run) const {
  auto& log = claude_code_changes_generator_logger();
  const customer_project_manager::CustomerProjectsManager& manager = *customer_projects_manager_;
  const std::string workdir = manager.get_workdir();
  // The question goes out as written: no execution context, project paths or tool list is added on
  // this path.
  if (run.modify_files_strategy == RirorerAgentModifyFileStrategy::DO_NOT_MODIFY) {
    log.debug_ui("Print mode is enabled. Calling AI to ask prompt.");
    return driver.ask_prompt(prompt.content, workdir, services::claudecode::DEFAULT_TIMEOUT_CONFIG, model_type_);
  }
  services::claudecode::FixBugArgs args;
  args.auto_accept_edits = true;
  if (run.modify_files_strategy == RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES) {
    // These two belong together: this strategy names the editable files and turns automatic
    // acceptance off, while the other editing strategies keep it on and set no list.
    args.auto_accept_edits = false;
    args.allowed_files_to_edit = allowed_files(manager, run.pr_committed_files);
  }
  const RepoTexts local_dirs = ordered_local_dirs(manager);
  args.prompt = prompt;
  // Comes after the strategy block because the context takes the allowed files as input. Only the
  // copy in args is extended, so the caller's prompt, which is also what gets logged later, stays
  // without the context.
  args.prompt.content = add_execution_context_to_prompt(prompt.content, local_dirs, workdir, args.allowed_files_to_edit,
                                                        ordered_main_branches(manager), manager.get_selected_repo_names());
  args.workdir = workdir;
  // The optional must hold a vector before the loop can append through it; with no projects it
  // stays present but empty.
  args.project_paths = std::vector<std::string>{};
  for (const auto& [name, local_dir] : local_dirs) args.project_paths->push_back(local_dir);
  // Needs both the run's permission and a runner project; either one alone leaves the paths unset.
  if (run.pelverin_changes_allowed && manager.runner_project()) {
    args.pelverin_changes_allowed_paths = std::vector<std::string>{manager.runner_project()->project_path()};
  }
  // The detection answers in a file of the runner's agent folder, which stays
  // protected for that run: that one file is let through.
  if (prompt.name == prompts::DETECT_RUN_INSTRUCTIONS_PROMPT_NAME && manager.runner_project()) {
    args.admitted_files = {prompts::run_instructions_result_path(manager.runner_project()->project_path())};
  }
  // Without a working directory no servers are created, yet the allowed tools are still requested
  // below.
  if (!workdir.empty()) args.custom_mcp_servers = agent_tools_provider_->create_mcp_servers(workdir);
  // The lookup is by prompt name, like the detection test above, so renaming a prompt can change
  // how its run behaves.
  args.allowed_tools = agent_tools_provider_->get_allowed_tools(prompt.name);
  args.model_type = model_type_;
  args.timeout_config = services::claudecode::DEFAULT_TIMEOUT_CONFIG;
  return driver.fix_bug(args);
}

void ClaudeCodeChangesGenerator::publish_ai_log_async(const data::Prompt& prompt, const ClaudeResponse& ai_result,
                                                      const std::string& ai_response) const {
  auto& log = claude_code_changes_generator_logger();
  const auto& rirorer_task = customer_projects_manager_->rirorer_task;
  // The id is needed for the call at the end. Returning instead of throwing keeps a lost log entry
  // from failing a run that already has its result.
  if (!rirorer_task || !rirorer_task->id) {
    log.error_ui("Cannot publish AI log: rirorer task is not available.");
    return;
  }
  // A missing service is logged at debug level only, unlike the missing task above.
  if (!quorvelta_api_service_) {
    log.debug("Cannot publish AI log: api is not available.");
    return;
  }
  const auto [input_tokens, output_tokens] = usage_tokens(ai_result);
  // Unknown token counts are sent as 0, so a zero in the log can also mean that usage was absent
  // or unreadable.
  data::RiroRerLogAiInteractionRequest request{
      .event_prompt_category = prompt.category,
      .ai_service_name = data::AiServiceName::ANTHROPIC,
      .ai_model = services::claudecode::resolve_claude_model(model_type_),
      .prompt = prompt.content,
      .prompt_id = prompt.name,
      .response = ai_response,
      .log_file_path = std::nullopt,
      .input_tokens = input_tokens.value_or(0),
      .output_tokens = output_tokens.value_or(0),
  };
  log.debug_ui("Logging AI interaction to auditor service");
  quorvelta_api_service_->log_ai_interaction_async(*rirorer_task->id, request);
}

namespace detail {

// Example: a block of type text with text Hi, then a null, then a block with content ok gives Hi
// and ok on two lines. Null, empty text and an empty array all give empty text, and a lone object
// is printed whole.
std::string _message_content_to_str(const Json& raw) {
  if (raw.is_null() || (raw.is_string() && raw.get<std::string>().empty()) || (raw.is_array() && raw.empty())) return "";
  if (raw.is_string()) return raw.get<std::string>();
  if (!raw.is_array()) return core::py_str(raw);
  std::vector<std::string> parts;
  for (const Json& element : raw) {
    if (element.is_null()) continue;
    // Only objects with a type key are treated as blocks. Other elements, and blocks with neither
    // string text nor non-null content, fall through to be printed whole.
    if (element.is_object() && element.contains("type")) {
      // A content block of the agent's messages: its text, else its content.
      if (element.contains("text") && element["text"].is_string()) {
        parts.push_back(element["text"].get<std::string>());
        continue;
      }
      // Reached only when there is no string text, so a block carrying both contributes its text
      // alone.
      if (element.contains("content") && !element["content"].is_null()) {
        parts.push_back(core::py_str(element["content"]));
        continue;
      }
    }
    parts.push_back(core::py_str(element));
  }
  std::string out;
  // The separator goes before every part but the first. Empty parts are kept, so a, empty, b comes
  // out with a blank line between a and b.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

}  // namespace detail
}  // namespace rirorer::workflow::node_action
