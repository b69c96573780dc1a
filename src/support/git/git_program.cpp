#include "support/git/git_program.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <set>
#include <sys/stat.h>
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

// The entries of the operator's configuration whose keys match `pattern`,
// as git's own commands read them outside every repository: the system
// file, both global files (~/.gitconfig and the XDG one), includes followed,
// and the operator's own command scope, in git's order.
ConfigEntries operator_entries(const std::map<std::string, std::string>& env, const std::string& pattern) {
  process::SpawnOptions options =
      git_options({"config", "--show-scope", "--includes", "-z", "--get-regexp", pattern}, env);
  options.cwd = "/";
  const process::RunResult result = process::run(std::move(options), kConfigReadLimit);
  ConfigEntries entries;
  if (!result.ok()) return entries;  // no key
  const std::vector<std::string_view> found = records(result.stdout_text);
  for (std::size_t i = 0; i + 1 < found.size(); i += 2)
    if (found[i] == "system" || found[i] == "global" || found[i] == "command")
      entries.push_back(key_and_value(found[i + 1]));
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

// What the operator has git start for credentials and transport, and
// where their requests go when no address is named.
struct OperatorValues {
  std::string askpass;
  std::string ssh_command;
  ConfigEntries credential_helpers;  // in git's order, URL-scoped ones among them
  std::optional<std::string> proxy;  // their unscoped http.proxy
  std::vector<std::string> resolve;  // their unscoped http.curloptResolve entries
};

OperatorValues read_operator_values(const std::map<std::string, std::string>& env) {
  const ConfigEntries entries = operator_entries(
      env, R"(^(core\.askpass|core\.sshcommand|credential\.(.+\.)?helper|http\.proxy|http\.curloptresolve)$)");
  OperatorValues values;
  values.askpass = first_of({variable(env, "GIT_ASKPASS"), last_value(entries, "core.askpass"),
                             variable(env, "SSH_ASKPASS")})
                       .value_or(std::string(kNoAskpass));
  const std::optional<std::string> ssh = variable(env, "GIT_SSH");
  values.ssh_command = first_of({variable(env, "GIT_SSH_COMMAND"), last_value(entries, "core.sshcommand"),
                                 ssh ? std::optional(core::shlex_quote(*ssh)) : std::nullopt})
                           .value_or("ssh");
  for (const auto& entry : entries) {
    if (entry.first.starts_with("credential.")) {
      values.credential_helpers.push_back(entry);
    } else if (entry.first == "http.proxy") {
      values.proxy = entry.second;
    } else if (entry.first == "http.curloptresolve") {
      // As git reads the list: an empty entry clears it.
      if (entry.second.empty())
        values.resolve.clear();
      else
        values.resolve.push_back(entry.second);
    }
  }
  return values;
}

// The files git reads the operator's configuration from, an absent one
// among them (git reads it once it is made).
std::vector<std::string> operator_files(const std::map<std::string, std::string>& env) {
  std::vector<std::string> files;
  // The system file is where this system's git keeps it.
  if (!variable(env, "GIT_CONFIG_NOSYSTEM"))
    files.push_back(variable(env, "GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
  if (const auto global = variable(env, "GIT_CONFIG_GLOBAL")) {
    files.push_back(*global);
    return files;
  }
  const std::string home = variable(env, "HOME").value_or("");
  files.push_back(home + "/.gitconfig");
  files.push_back(variable(env, "XDG_CONFIG_HOME").value_or(home + "/.config") + "/git/config");
  return files;
}

// Each of those files as it stands: which file it is (device, inode), its
// size and its times, or that it is absent. Files that they include are
// not looked at: an edit of an included file alone is seen once one of
// these changes or the worker starts again.
std::string operator_files_state(const std::map<std::string, std::string>& env) {
  std::string state;
  for (const std::string& file : operator_files(env)) {
    struct stat info {};
    state += file + '\0';
    if (::stat(file.c_str(), &info) != 0) {
      state += "absent";
    } else {
      using Number = long long;
      for (const Number number : {Number(info.st_dev), Number(info.st_ino), Number(info.st_size),
                                  Number(info.st_mtim.tv_sec), Number(info.st_mtim.tv_nsec), Number(info.st_ctim.tv_sec),
                                  Number(info.st_ctim.tv_nsec)})
        state += std::to_string(number) + ' ';
    }
    state += '\0';
  }
  return state;
}

// What the operator's values are read from: the variables that name them
// or their files, and those files as they stand. They are read again when
// any of these changes, so an edit made between two tasks is seen.
std::string operator_inputs(const std::map<std::string, std::string>& env) {
  std::string inputs;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
                           "GIT_ASKPASS", "SSH_ASKPASS", "GIT_SSH_COMMAND", "GIT_SSH", "PATH", "GIT_CONFIG_COUNT",
                           "GIT_CONFIG_PARAMETERS"}) {
    inputs += variable(env, name).value_or("");
    inputs += '\0';
  }
  if (const auto count = variable(env, "GIT_CONFIG_COUNT"))
    for (int i = 0; i < std::atoi(count->c_str()); ++i)
      for (const char* part : {"GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_"})
        inputs += variable(env, part + std::to_string(i)).value_or("") + '\0';
  return inputs + operator_files_state(env);
}

OperatorValues operator_values(const std::map<std::string, std::string>& env) {
  static std::mutex mutex;
  static std::optional<std::pair<std::string, OperatorValues>> cached;
  const std::string inputs = operator_inputs(env);
  std::lock_guard lock(mutex);
  if (!cached || cached->first != inputs) cached.emplace(inputs, read_operator_values(env));
  return cached->second;
}

bool is_http(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The proxy variable git reads for the URL's scheme, then all_proxy and
// ALL_PROXY, lower case first, as git does: the first one set, an empty
// one included (git then uses no proxy); "" when none is set.
std::string proxy_variable(const std::map<std::string, std::string>& env, const std::string& url) {
  std::vector<const char*> names =
      url.starts_with("https:") ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY"}
                                : std::vector<const char*>{"http_proxy"};
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  for (const char* name : names)
    if (const auto it = env.find(name); it != env.end()) return it->second;
  return "";
}

// The proxy a request goes through: for a transfer's http(s) address, the
// operator's proxy for it (their configuration, matched to the address as
// git matches it, else the proxy variables); otherwise their unscoped
// http.proxy. "" for none.
std::string operator_proxy(const std::map<std::string, std::string>& env, const OperatorValues& values,
                           const std::optional<std::string>& url) {
  if (!url || !is_http(*url)) return values.proxy.value_or("");
  process::SpawnOptions options = git_options({"config", "--get-urlmatch", "http.proxy", *url}, env);
  options.cwd = "/";
  const process::RunResult result = process::run(std::move(options), kConfigReadLimit);
  if (result.ok()) return std::string(core::py_rstrip(result.stdout_text));
  return proxy_variable(env, *url);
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
// given git's own programs by its options instead. The drivers that the
// submodules' git folders define are emptied as well: status, diff and
// add recurse into a submodule, and git passes the command scope on to it.
struct RepositoryPlants {
  ConfigEntries overrides;
  bool upload_pack = false;
  bool receive_pack = false;
};

struct PlantedNames {
  std::set<std::string> filters;
  std::set<std::string> merges;
  bool upload_pack = false;
  bool receive_pack = false;
};

// The drivers and remote programs that the local and worktree scopes of
// the git folder `git_dir` define, added to `names`.
void read_plants(const std::map<std::string, std::string>& env, const std::string& git_dir,
                 const std::string& work_folder, std::optional<std::chrono::nanoseconds> timeout,
                 PlantedNames& names) {
  std::map<std::string, std::string> own = env;
  own["GIT_DIR"] = git_dir;
  own.erase("GIT_WORK_TREE");
  process::SpawnOptions options = git_options(
      {"config", "--show-scope", "-z", "--get-regexp",
       R"(^(filter\..+\..+|merge\..+\.driver|remote\..+\.(uploadpack|receivepack))$)"},
      std::move(own));
  options.cwd = work_folder;
  const process::RunResult result = process::run(std::move(options), timeout.value_or(kConfigReadLimit));
  const std::vector<std::string_view> found =
      result.ok() ? records(result.stdout_text) : std::vector<std::string_view>{};
  for (std::size_t i = 0; i + 1 < found.size(); i += 2) {
    if (found[i] != "local" && found[i] != "worktree") continue;
    const std::string key = key_and_value(found[i + 1]).first;
    if (key.starts_with("filter.")) {
      names.filters.insert(key.substr(7, key.rfind('.') - 7));
    } else if (key.starts_with("merge.")) {
      names.merges.insert(key.substr(6, key.rfind('.') - 6));
    } else {
      (key.ends_with(".uploadpack") ? names.upload_pack : names.receive_pack) = true;
    }
  }
}

// The submodules' git folders below `git_dir` (modules/<name>, a name may
// hold slashes, and their own modules/ in turn), to a bounded depth and
// number of folders looked at, whatever the customer's code made there.
void submodule_git_folders(const std::filesystem::path& modules, int depth, std::vector<std::string>& found,
                           int& looked_at) {
  constexpr int kDepthLimit = 16;
  constexpr int kFolderLimit = 4096;
  std::error_code ec;
  if (depth > kDepthLimit || !std::filesystem::is_directory(modules, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(modules, ec)) {
    if (++looked_at > kFolderLimit) return;
    if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    const std::filesystem::path folder = entry.path();
    if (std::filesystem::is_regular_file(folder / "config", ec) && std::filesystem::exists(folder / "HEAD", ec)) {
      found.push_back(folder.string());
      submodule_git_folders(folder / "modules", depth + 1, found, looked_at);
    } else {
      submodule_git_folders(folder, depth + 1, found, looked_at);  // a name's further part
    }
  }
}

// The folder git takes a git folder's shared parts from (configuration,
// modules): the one its commondir file names (a linked worktree's), else
// the git folder itself.
std::filesystem::path common_folder_of(const std::filesystem::path& git_dir) {
  std::ifstream file(git_dir / "commondir");
  std::string line;
  if (!file || !std::getline(file, line) || line.empty()) return git_dir;
  const std::filesystem::path named(line);
  return named.is_absolute() ? named : (git_dir / named).lexically_normal();
}

RepositoryPlants repository_plants(const std::map<std::string, std::string>& env, const std::string& work_folder,
                                   std::optional<std::chrono::nanoseconds> timeout) {
  PlantedNames names;
  const std::string git_dir = env.at("GIT_DIR");
  read_plants(env, git_dir, work_folder, timeout, names);
  RepositoryPlants plants{.upload_pack = names.upload_pack, .receive_pack = names.receive_pack};
  std::vector<std::string> submodules;
  std::error_code ec;
  int looked_at = 0;
  submodule_git_folders(common_folder_of(std::filesystem::absolute(git_dir, ec)) / "modules", 0, submodules,
                        looked_at);
  PlantedNames in_submodules;
  for (const std::string& folder : submodules) read_plants(env, folder, work_folder, timeout, in_submodules);
  names.filters.merge(in_submodules.filters);
  names.merges.merge(in_submodules.merges);
  for (const std::string& name : names.filters) {
    for (const char* program : {"clean", "smudge", "process"})
      plants.overrides.emplace_back("filter." + name + "." + program, "");
    plants.overrides.emplace_back("filter." + name + ".required", "false");
  }
  for (const std::string& name : names.merges)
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

// What GIT_ALLOW_PROTOCOL lists: the invocation's protocols, ext and fd
// never; git's usual ones when it names none.
std::string protocol_list(const std::vector<std::string>& asked) {
  if (asked.empty()) return std::string(kDefaultProtocols);
  std::string list;
  for (const std::string& protocol : asked) {
    if (protocol == "ext" || protocol == "fd") continue;
    list += (list.empty() ? "" : ":") + protocol;
  }
  return list;
}

// The entries every command gets, whatever its repository says, of what git
// may run. An alternate's refs are not asked of a program (its objects are
// still used), and no log or show checks a signature with a program.
ConfigEntries program_entries(const OperatorValues& values, bool host_credentials) {
  ConfigEntries entries = {{"core.hooksPath", "/dev/null"},
                           {"core.fsmonitor", "false"},
                           {"core.askPass", values.askpass},
                           {"core.alternateRefsCommand", "true"},
                           {"log.showSignature", "false"},
                           {"credential.helper", ""}};
  if (host_credentials)
    entries.insert(entries.end(), values.credential_helpers.begin(), values.credential_helpers.end());
  return entries;
}

// The entries of where a request goes: unscoped for every command, and for
// a transfer to an http(s) address scoped to it as well, since git takes
// the entry that matches the address best (and of equals the last, which is
// the command's).
ConfigEntries network_entries(const GitInvocation& invocation, const OperatorValues& values,
                              const std::string& proxy) {
  const std::optional<std::string> url =
      invocation.url && is_http(*invocation.url) ? invocation.url : std::nullopt;
  ConfigEntries entries;
  const auto both = [&](const std::string& name, const std::string& value) {
    entries.emplace_back("http." + name, value);
    if (url) entries.emplace_back("http." + *url + "." + name, value);
  };
  both("proxy", proxy);
  if (url) {
    // A remote's own proxy key beats both http.proxy keys.
    entries.emplace_back("remote.origin.proxy", proxy);
    entries.emplace_back("remote." + *url + ".proxy", proxy);
  }
  // An empty entry clears the list the repository may have begun; the
  // operator's entries follow under the most specific key given.
  both("curloptResolve", "");
  for (const std::string& entry : values.resolve)
    entries.emplace_back(url ? "http." + *url + ".curloptResolve" : "http.curloptResolve", entry);
  both("sslVerify", "true");
  if (!invocation.host_credentials) {
    // git sends every extra header in the order its configuration lists
    // them, and a server reads the first Authorization: the list is
    // cleared before the caller's, which only the address gets.
    both("extraHeader", "");
    if (url && invocation.authorization)
      entries.emplace_back("http." + *url + ".extraHeader", *invocation.authorization);
  }
  if (invocation.authorization) {
    // git sends the header with every request of the command, also to the
    // host a redirect of its first request names: a redirect fails the
    // command instead ("The requested URL returned error: 302").
    both("followRedirects", "false");
  }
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

bool steers_git(std::string_view key) {
  const std::string_view section = key.substr(0, key.find('.'));
  for (std::string_view whole : {"url", "http", "remote", "credential", "filter", "diff", "merge", "gpg", "include",
                                 "includeif"})
    if (section == whole) return true;
  for (std::string_view single : {"core.askpass", "core.sshcommand", "core.fsmonitor", "core.hookspath",
                                  "core.attributesfile", "core.alternaterefscommand", "init.templatedir",
                                  "uploadpack.packobjectshook"})
    if (key == single) return true;
  return false;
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
  const OperatorValues values = operator_values(env);
  const std::string proxy = operator_proxy(env, values, invocation.url);
  // The operator's own command-scope entries come first, the caller's after
  // them, and the worker's fixed ones last, so that they win.
  ConfigEntries entries = take_config_entries(env);
  ConfigEntries asked = take_config_entries(invocation.env);
  entries.insert(entries.end(), std::make_move_iterator(asked.begin()), std::make_move_iterator(asked.end()));
  for (auto& [name, value] : invocation.env) env.insert_or_assign(name, std::move(value));
  env["GIT_SSH_COMMAND"] = values.ssh_command;
  env["GIT_ALLOW_PROTOCOL"] = protocol_list(invocation.allowed_protocols);
  if (invocation.repository) {
    env["GIT_DIR"] = git_folder_of(*invocation.repository);
    env["GIT_WORK_TREE"] = *invocation.repository;
    if (!invocation.cwd) invocation.cwd = invocation.repository;
  }
  ConfigEntries fixed = program_entries(values, invocation.host_credentials);
  const ConfigEntries network = network_entries(invocation, values, proxy);
  fixed.insert(fixed.end(), network.begin(), network.end());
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
