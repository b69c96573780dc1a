/*
 * Decides whether a tool request may go ahead under a FileEditPolicy: edits by their target path,
 * Bash commands by their text. The decision travels as an optional denial text, empty when
 * allowed, and the two public functions wrap it as a permission result or as a hook answer. The
 * permission handler makes every test, including the one for state-changing git commands; the
 * hooks leave that one to the separate git hook, which must therefore be registered beside them.
 * Each factory moves its policy into one shared constant object that the callbacks keep alive.
 */
#include "services/claudecode/permission_handler.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "services/claudecode/git_command_policy.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"
#include "utils/protected_paths.hpp"

namespace rirorer::services::claudecode {

namespace {

namespace fs = std::filesystem;
using core::Json;
using Policy = std::shared_ptr<const FileEditPolicy>;

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> permission_handler_logger{};

// The names must agree with the matcher text in create_file_edit_policy_hooks; a tool added in one
// place only would not reach both ways of asking.
bool is_edit_tool(const std::string& tool_name) {
  return tool_name == "Edit" || tool_name == "Write" || tool_name == "MultiEdit";
}

// The input's text under `key`; empty when missing or null. Another type is
// an error for the caller, as the agent sent something no edit tool takes.
std::string text_of(const Json& input, const char* key) {
  auto it = input.find(key);
  if (it == input.end() || it->is_null()) return "";
  return it->get<std::string>();
}

std::string edit_path(const Json& input) {
  // The order of the keys is their rank. An empty or null file_path falls through to path, then to
  // filename.
  for (const char* key : {"file_path", "path", "filename"})
    if (std::string path = text_of(input, key); !path.empty()) return path;
  return "";
}

std::string set_text(const std::set<std::string>& entries) {
  std::string text = "{";
  // The opening brace is already in the text, so a size above 1 means an entry came before and a
  // comma is due. An empty set gives "{}".
  for (const auto& entry : entries) text += (text.size() > 1 ? ", " : "") + core::py_repr(entry);
  return text + "}";
}

std::string joined_sorted(const std::set<std::string>& entries) {
  std::string text;
  for (const auto& entry : entries) text += (text.empty() ? "" : ", ") + entry;  // a set iterates sorted
  return text;
}

// The path with its folder resolved and its own name kept: a symbolic link
// in the file's place is not followed.
std::string resolved_entry(const std::string& path) {
  const fs::path entry(path);
  // For "dir/link.txt" the folder is resolved and "link.txt" stays. Resolving the whole path would
  // replace the link by its target, and admitted_file could no longer see that it is a link.
  return (fs::path(os_path::resolve_path(entry.parent_path().string())) / entry.filename()).string();
}

// The admitted file that `path` names, if any. A symbolic link in the
// file's place admits nothing: writing through it would reach another file.
const std::string* admitted_file(const FileEditPolicy& policy, const std::string& path) {
  // Spares the resolving of paths for a policy that admits no files.
  if (policy.admitted_files.empty()) return nullptr;
  const std::string entry = resolved_entry(path);
  for (const auto& file : policy.admitted_files) {
    // Both sides pass through resolved_entry, so the comparison does not depend on how the folder
    // was spelled.
    if (entry != resolved_entry(file)) continue;
    std::error_code error;
    // The first equal entry decides, and a link ends the search with nothing. With an error code,
    // is_symlink answers false for a file that does not exist, so an admitted file may be created
    // as well. The pointer leads into the policy and is valid only as long as that lives.
    return fs::is_symlink(entry, error) ? nullptr : &file;
  }
  return nullptr;
}

// The denial text for an edit of `path` by `tool_name`; nothing when allowed.
std::optional<std::string> edit_denial(const FileEditPolicy& policy, const std::string& tool_name,
                                       const std::string& path) {
  // The order of the tests below is the policy: the first that applies decides. An operator's git
  // file stays denied even when it is also admitted, an admitted file passes even inside a blocked
  // folder, and a blocked folder outweighs an allowed one.
  permission_handler_logger().debug("Checking full path: {}", path);
  // A path the system would cut short names another file than the one judged.
  if (!os_path::is_whole_path(path)) {
    permission_handler_logger().warning("BLOCKING {} on a path the system cannot take whole", tool_name);
    return "File modification blocked: the path " + core::py_repr(path) + " holds a NUL byte or is too long.";
  }
  for (const auto& file : policy.operator_git_files) {
    if (!utils::is_path_within_directory(path, file)) continue;
    permission_handler_logger().warning("BLOCKING {} on {} - the operator's git configuration: {}", tool_name, path,
                                        file);
    return "File modification blocked: " + path +
           " is the operator's git configuration, which steers the workflow's own git commands; it cannot be "
           "modified.";
  }
  if (const std::string* file = admitted_file(policy, path)) {
    permission_handler_logger().info("ALLOWING {} on {} - the admitted file {}", tool_name, path, *file);
    return std::nullopt;
  }
  // An absent list is treated like an empty one. value_or returns a copy, which the range loop
  // keeps alive to its end.
  for (const auto& folder : policy.blocked_folders.value_or(std::vector<std::string>{})) {
    if (!utils::is_path_within_directory(path, folder)) continue;
    permission_handler_logger().warning("BLOCKING {} on {} - within blocked folder: {}", tool_name, path, folder);
    return utils::get_protected_path_error_message(path);
  }
  for (const auto& folder : policy.allowed_folders.value_or(std::vector<std::string>{})) {
    if (!utils::is_path_within_directory(path, folder)) continue;
    permission_handler_logger().info("ALLOWING {} on {} - within allowed folder: {}", tool_name, path, folder);
    return std::nullopt;
  }
  // Without a list of allowed files, or with an empty one, every path that got this far is
  // allowed; allowed_folders therefore only widens a non-empty file list and restricts nothing
  // alone. The set compares paths as text, so another spelling of a listed file is not found.
  if (policy.allowed_files && !policy.allowed_files->empty() && !policy.allowed_files->contains(path)) {
    permission_handler_logger().warning("BLOCKING {} on {} - not in allowed list: {}", tool_name, path,
                                        set_text(*policy.allowed_files));
    return "File modification blocked: " + path + " is not in the allowed list. Only " +
           joined_sorted(*policy.allowed_files) + " can be modified.";
  }
  permission_handler_logger().info("ALLOWING {} on {} - in allowed list", tool_name, path);
  return std::nullopt;
}

// The edit decision for one request of an edit tool.
std::optional<std::string> edit_tool_denial(const FileEditPolicy& policy, const std::string& tool_name,
                                            const Json& input) {
  const std::string path = edit_path(input);
  permission_handler_logger().debug("File editing tool detected: {}, file_path={}", tool_name, path);
  // A request that names no file leaves nothing to judge and gets no denial.
  if (path.empty()) return std::nullopt;
  return edit_denial(policy, tool_name, path);
}

std::optional<std::string> blocked_folder_in_command(const FileEditPolicy& policy, const std::string& command) {
  for (const auto& folder : policy.blocked_folders.value_or(std::vector<std::string>{})) {
    // A plain text search, so any mention of the folder blocks the command, reading included: with
    // "/srv/locked" blocked, "cat /srv/locked/a.txt" is denied. The message names the folder, as
    // no single path is picked out of the command.
    if (command.find(folder) == std::string::npos) continue;
    permission_handler_logger().warning("BLOCKING Bash command - references blocked path: {}", folder);
    return utils::get_protected_path_error_message(folder);
  }
  return std::nullopt;
}

// The shell's own tests beyond the git policy's first: the operator's git
// configuration on this machine's shell, then the protected folders.
std::optional<std::string> shell_denial(const FileEditPolicy& policy, const std::string& command) {
  // Without host_shell the operator's files are not looked at and only the folder test remains.
  // When both tests would deny, the git configuration gives the reason.
  if (policy.host_shell) {
    if (auto reason = get_operator_git_config_denial_reason(command, policy.operator_git_files)) {
      permission_handler_logger().warning("BLOCKING Bash command - {}", *reason);
      return reason;
    }
  }
  return blocked_folder_in_command(policy, command);
}

std::optional<std::string> bash_denial(const FileEditPolicy& policy, const Json& input) {
  const std::string command = text_of(input, "command");
  // The git test comes first, so a command that also mentions a blocked folder is reported as a
  // git denial.
  if (auto reason = get_git_command_denial_reason(command); reason && !reason->empty()) {
    permission_handler_logger().warning("BLOCKING Bash command - {}", *reason);
    return reason;
  }
  return shell_denial(policy, command);
}

agent_sdk::PermissionResult decide(const FileEditPolicy& policy, const std::string& tool_name, const Json& input) {
  permission_handler_logger().debug("Permission Handler tool_name={}, input_data={}", tool_name,
                                    core::json_dumps(input));
  // Stays empty for tools that are neither edit tools nor Bash, so those are allowed without a
  // test.
  std::optional<std::string> denial;
  if (is_edit_tool(tool_name)) denial = edit_tool_denial(policy, tool_name, input);
  else if (tool_name == "Bash") denial = bash_denial(policy, input);
  if (denial) return agent_sdk::PermissionResultDeny{*denial, false};
  // The input goes back as it came; the handler does not rewrite requests.
  return agent_sdk::PermissionResultAllow{input};
}

const Json& tool_input(const Json& hook_input) {
  // Static because the function returns a reference: the fallback must outlive the call. Otherwise
  // the result points into hook_input and must not be kept longer than that.
  static const Json empty = Json::object();
  auto it = hook_input.find("tool_input");
  return it != hook_input.end() && it->is_object() ? *it : empty;
}

std::string hook_tool_name(const Json& hook_input) {
  auto it = hook_input.find("tool_name");
  // A missing or non-text name becomes "", which matches no tool, so both hooks answer with the
  // empty object.
  return it != hook_input.end() && it->is_string() ? it->get<std::string>() : "";
}

Json answer(const std::optional<std::string>& denial) {
  return denial ? agent_sdk::pre_tool_use_deny(*denial) : Json::object();
}

}  // namespace

agent_sdk::CanUseTool create_custom_permission_handler(FileEditPolicy policy) {
  // Copies of the returned callback share this one object. It is constant, so a call cannot change
  // the policy for the next.
  Policy shared = std::make_shared<const FileEditPolicy>(std::move(policy));
  return [shared](const std::string& tool_name, const Json& input, const agent_sdk::ToolPermissionContext&) {
    return decide(*shared, tool_name, input);
  };
}

std::vector<agent_sdk::HookMatcher> create_file_edit_policy_hooks(FileEditPolicy policy) {
  // One policy serves both hooks, so edits and commands are judged by the same folders and files.
  Policy shared = std::make_shared<const FileEditPolicy>(std::move(policy));
  agent_sdk::HookCallback edits = [shared](const Json& hook_input, const std::optional<std::string>&,
                                           const agent_sdk::HookContext&) {
    const std::string tool_name = hook_tool_name(hook_input);
    // The callback tests the name itself and does not rest on the matcher text alone.
    if (!is_edit_tool(tool_name)) return Json::object();
    return answer(edit_tool_denial(*shared, tool_name, tool_input(hook_input)));
  };
  // The state-changing git commands are the git hook's; here the shell's
  // other tests.
  agent_sdk::HookCallback commands = [shared](const Json& hook_input, const std::optional<std::string>&,
                                              const agent_sdk::HookContext&) {
    if (hook_tool_name(hook_input) != "Bash") return Json::object();
    // Calls shell_denial and not bash_denial, so a plain "git push" gets no objection from this
    // hook. A missing command is judged as empty text.
    return answer(shell_denial(*shared, text_of(tool_input(hook_input), "command")));
  };
  return {agent_sdk::HookMatcher{"Edit|Write|MultiEdit", {edits}}, agent_sdk::HookMatcher{"Bash", {commands}}};
}

}  // namespace rirorer::services::claudecode
