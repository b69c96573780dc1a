#include "support/git/git_program.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/git/operator_config_guard.hpp"
#include "support/process/credential_variables.hpp"

extern char** environ;

namespace rirorer::git {

namespace {

using ConfigEntries = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kDefaultProtocols = "https:http:ssh:file";
// An askpass that answers nothing: an empty core.askPass would also turn off
// the operator's SSH_ASKPASS.
constexpr std::string_view kNoAskpass = "/bin/false";
constexpr std::chrono::seconds kConfigReadLimit{30};

// Inherited variables that would point git at another repository than the
// one the invocation names (they are set inside a hook, say).
constexpr std::string_view kRepositoryLocations[] = {"GIT_DIR",        "GIT_WORK_TREE",  "GIT_INDEX_FILE",
                                                     "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR",
                                                     "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE"};

bool is_repository_location(std::string_view name) {
  for (std::string_view location : kRepositoryLocations)
    if (name == location) return true;
  return false;
}

std::optional<std::string> variable(const std::map<std::string, std::string>& env, const std::string& name) {
  const auto it = env.find(name);
  if (it == env.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// Takes the command-scope entries that `env` gives through GIT_CONFIG_COUNT
// out of it, in their order.
ConfigEntries take_config_entries(std::map<std::string, std::string>& env) {
  ConfigEntries entries;
  const auto count = env.find("GIT_CONFIG_COUNT");
  if (count == env.end()) return entries;
  const int n = std::atoi(count->second.c_str());
  for (int i = 0; i < n; ++i) {
    auto key = env.extract("GIT_CONFIG_KEY_" + std::to_string(i));
    auto value = env.extract("GIT_CONFIG_VALUE_" + std::to_string(i));
    if (key) entries.emplace_back(std::move(key.mapped()), value ? std::move(value.mapped()) : std::string());
  }
  env.erase(count);
  return entries;
}

// This program's environment as git may see it: without the worker's own
// secrets, the model keys and any repository location, with the variables
// set for every child on top.
std::map<std::string, std::string> inherited_environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, eq);
    if (process::is_worker_setting_secret(name) || process::is_model_key(name) || is_repository_location(name))
      continue;
    env.emplace(name, text.substr(eq + 1));
  }
  for (auto& [name, value] : process::child_variables()) env.insert_or_assign(name, std::move(value));
  return env;
}

process::SpawnOptions git_options(std::vector<std::string> args, std::map<std::string, std::string> env) {
  process::SpawnOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  options.env = std::move(env);
  options.env["GIT_TERMINAL_PROMPT"] = "0";
  options.env["LC_ALL"] = "C";
  options.inherit_env = false;
  options.stdin_mode = process::StdinMode::Null;
  options.group = process::GroupMode::NewSession;
  return options;
}

// Splits `git config -z` output into its records, each "key\nvalue" (or a
// key alone, for a key without a value); with a scope shown, the scope is a
// record of its own before each.
std::vector<std::string_view> records(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const auto end = text.find('\0');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::pair<std::string, std::string> key_and_value(std::string_view record) {
  const auto newline = record.find('\n');
  if (newline == std::string_view::npos) return {std::string(record), std::string()};
  return {std::string(record.substr(0, newline)), std::string(record.substr(newline + 1))};
}

// The entries of the operator's system and global configuration (includes
// followed) whose keys match `pattern`, in git's order.
ConfigEntries operator_entries(const std::map<std::string, std::string>& env, const std::string& pattern) {
  ConfigEntries entries;
  for (const char* scope : {"--system", "--global"}) {
    process::SpawnOptions options = git_options({"config", scope, "--includes", "-z", "--get-regexp", pattern}, env);
    options.cwd = "/";
    const process::RunResult result = process::run(std::move(options), kConfigReadLimit);
    if (!result.ok()) continue;  // no such file, or no key
    for (std::string_view record : records(result.stdout_text)) entries.push_back(key_and_value(record));
  }
  return entries;
}

std::optional<std::string> last_value(const ConfigEntries& entries, std::string_view key) {
  std::optional<std::string> found;
  for (const auto& [name, value] : entries)
    if (name == key) found = value.empty() ? std::nullopt : std::optional(value);
  return found;
}

std::optional<std::string> first_of(std::initializer_list<std::optional<std::string>> choices) {
  for (const auto& choice : choices)
    if (choice) return choice;
  return std::nullopt;
}

// The programs the operator has git start for credentials and transport.
struct OperatorPrograms {
  std::string askpass;
  std::string ssh_command;
  ConfigEntries credential_helpers;  // in git's order, URL-scoped ones among them
};

OperatorPrograms read_operator_programs(const std::map<std::string, std::string>& env) {
  const ConfigEntries entries =
      operator_entries(env, R"(^(core\.askpass|core\.sshcommand|credential\.(.+\.)?helper)$)");
  OperatorPrograms programs;
  programs.askpass = first_of({variable(env, "GIT_ASKPASS"), last_value(entries, "core.askpass"),
                               variable(env, "SSH_ASKPASS")})
                         .value_or(std::string(kNoAskpass));
  const std::optional<std::string> ssh = variable(env, "GIT_SSH");
  programs.ssh_command = first_of({variable(env, "GIT_SSH_COMMAND"), last_value(entries, "core.sshcommand"),
                                   ssh ? std::optional(core::shlex_quote(*ssh)) : std::nullopt})
                             .value_or("ssh");
  for (const auto& entry : entries)
    if (entry.first.starts_with("credential.")) programs.credential_helpers.push_back(entry);
  return programs;
}

// What the operator's values are read from; they are read again when any
// of these changes.
std::string operator_inputs(const std::map<std::string, std::string>& env) {
  std::string inputs;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
                           "GIT_ASKPASS", "SSH_ASKPASS", "GIT_SSH_COMMAND", "GIT_SSH", "PATH"}) {
    inputs += variable(env, name).value_or("");
    inputs += '\0';
  }
  return inputs;
}

OperatorPrograms operator_programs(const std::map<std::string, std::string>& env) {
  static std::mutex mutex;
  static std::optional<std::pair<std::string, OperatorPrograms>> cached;
  const std::string inputs = operator_inputs(env);
  std::lock_guard lock(mutex);
  if (!cached || cached->first != inputs) cached.emplace(inputs, read_operator_programs(env));
  return cached->second;
}

// A merge driver's command that merges as git's built-in text driver does:
// the result in %A, a conflict (markers written) as a non-zero exit.
constexpr const char* kTextMerge = "git merge-file -L ours -L base -L theirs --marker-size=%L %A %O %B";

// What the repository's own scopes (local and worktree, includes followed)
// define among filter drivers, merge drivers and remote git programs, and
// how the command undoes it. A filter driver is emptied in the command
// scope; a merge driver becomes git's own three-way text merge (an empty
// one would keep our side without a word); the operator's own drivers stay.
// git takes the first value of a remote's uploadpack and receivepack it
// reads, the repository's before the command scope's, so a transfer is
// given git's own programs by its options instead.
struct RepositoryPlants {
  ConfigEntries overrides;
  bool upload_pack = false;
  bool receive_pack = false;
};

RepositoryPlants repository_plants(const std::map<std::string, std::string>& env, const std::string& work_folder,
                                   std::optional<std::chrono::nanoseconds> timeout) {
  process::SpawnOptions options = git_options(
      {"config", "--show-scope", "-z", "--get-regexp",
       R"(^(filter\..+\..+|merge\..+\.driver|remote\..+\.(uploadpack|receivepack))$)"},
      env);
  options.cwd = work_folder;
  const process::RunResult result = process::run(std::move(options), timeout.value_or(kConfigReadLimit));
  RepositoryPlants plants;
  std::set<std::string> filters;
  std::set<std::string> merges;
  const std::vector<std::string_view> found = result.ok() ? records(result.stdout_text) : std::vector<std::string_view>{};
  for (std::size_t i = 0; i + 1 < found.size(); i += 2) {
    if (found[i] != "local" && found[i] != "worktree") continue;
    const std::string key = key_and_value(found[i + 1]).first;
    if (key.starts_with("filter.")) {
      filters.insert(key.substr(7, key.rfind('.') - 7));
    } else if (key.starts_with("merge.")) {
      merges.insert(key.substr(6, key.rfind('.') - 6));
    } else {
      (key.ends_with(".uploadpack") ? plants.upload_pack : plants.receive_pack) = true;
    }
  }
  for (const std::string& name : filters) {
    for (const char* program : {"clean", "smudge", "process"})
      plants.overrides.emplace_back("filter." + name + "." + program, "");
    plants.overrides.emplace_back("filter." + name + ".required", "false");
  }
  for (const std::string& name : merges)
    plants.overrides.emplace_back("merge." + name + ".driver", kTextMerge);
  return plants;
}

// The transfer's own option naming git's remote program, after the
// subcommand, where the repository names another one.
void name_remote_programs(std::vector<std::string>& args, const RepositoryPlants& plants) {
  const std::size_t at = subcommand_index(args);
  if (at >= args.size()) return;
  const std::string& subcommand = args[at];
  const auto it = args.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  if (plants.upload_pack && (subcommand == "fetch" || subcommand == "pull" || subcommand == "ls-remote"))
    args.insert(it, "--upload-pack=git-upload-pack");
  else if (plants.receive_pack && subcommand == "push")
    args.insert(it, "--receive-pack=git-receive-pack");
}

std::string allowed_protocols(const std::vector<std::string>& asked) {
  if (asked.empty()) return std::string(kDefaultProtocols);
  std::string list;
  for (const std::string& protocol : asked) {
    if (protocol == "ext" || protocol == "fd") continue;
    list += (list.empty() ? "" : ":") + protocol;
  }
  return list;
}

// The entries every command gets, whatever its repository says.
ConfigEntries fixed_entries(const OperatorPrograms& programs, bool host_credentials) {
  ConfigEntries entries = {{"core.hooksPath", "/dev/null"},
                           {"core.fsmonitor", "false"},
                           {"core.askPass", programs.askpass},
                           {"credential.helper", ""}};
  if (host_credentials)
    entries.insert(entries.end(), programs.credential_helpers.begin(), programs.credential_helpers.end());
  return entries;
}

void put_config(std::map<std::string, std::string>& env, const ConfigEntries& entries) {
  for (const auto& [key, value] : entries) add_config(env, key, value);
}

}  // namespace

void add_config(std::map<std::string, std::string>& env, const std::string& key, const std::string& value) {
  int index = 0;
  if (auto it = env.find("GIT_CONFIG_COUNT"); it != env.end()) index = std::stoi(it->second);
  env["GIT_CONFIG_KEY_" + std::to_string(index)] = key;
  env["GIT_CONFIG_VALUE_" + std::to_string(index)] = value;
  env["GIT_CONFIG_COUNT"] = std::to_string(index + 1);
}

std::size_t subcommand_index(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at < args.size() && args[at].starts_with('-')) at += args[at] == "-c" || args[at] == "-C" ? 2 : 1;
  return std::min(at, args.size());
}

std::string git_folder_of(const std::string& folder) {
  const std::filesystem::path entry = std::filesystem::path(folder) / ".git";
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(entry, ignored)) return entry.string();
  std::ifstream file(entry);
  std::string line;
  std::getline(file, line);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!line.starts_with(kPrefix)) return entry.string();  // git itself refuses it
  const std::filesystem::path named(line.substr(kPrefix.size()));
  return (named.is_absolute() ? named : std::filesystem::path(folder) / named).lexically_normal().string();
}

process::RunResult run_git_program(GitInvocation invocation) {
  // What the run's own programs changed of the operator's set-up goes back
  // before git, or the operator's values below, read it.
  put_back_operator_config();
  std::map<std::string, std::string> env = inherited_environment();
  const OperatorPrograms programs = operator_programs(env);
  // The operator's own command-scope entries come first, the caller's after
  // them, and the worker's fixed ones last, so that they win.
  ConfigEntries entries = take_config_entries(env);
  ConfigEntries asked = take_config_entries(invocation.env);
  entries.insert(entries.end(), std::make_move_iterator(asked.begin()), std::make_move_iterator(asked.end()));
  for (auto& [name, value] : invocation.env) env.insert_or_assign(name, std::move(value));
  env["GIT_SSH_COMMAND"] = programs.ssh_command;
  env["GIT_ALLOW_PROTOCOL"] = allowed_protocols(invocation.allowed_protocols);
  if (invocation.repository) {
    env["GIT_DIR"] = git_folder_of(*invocation.repository);
    env["GIT_WORK_TREE"] = *invocation.repository;
    if (!invocation.cwd) invocation.cwd = invocation.repository;
  }
  ConfigEntries fixed = fixed_entries(programs, invocation.host_credentials);
  if (invocation.repository) {
    const RepositoryPlants plants = repository_plants(env, *invocation.repository, invocation.timeout);
    fixed.insert(fixed.end(), plants.overrides.begin(), plants.overrides.end());
    name_remote_programs(invocation.args, plants);
  }
  put_config(env, entries);
  put_config(env, fixed);
  process::SpawnOptions options = git_options(std::move(invocation.args), std::move(env));
  options.cwd = std::move(invocation.cwd);
  return process::run(std::move(options), invocation.timeout);
}

}  // namespace rirorer::git
