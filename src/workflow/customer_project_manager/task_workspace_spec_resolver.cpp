/*
 * Turns a task into a TaskWorkspaceSpec. The resolver classes differ in where a repository's
 * folder comes from: a directory made in the work directory, a table of given paths, or existing
 * local clones. They hand that choice as a callback to _resolve_task_workspace_spec, which
 * validates names, writes the environment file, builds the repository specs and picks the runner.
 * Names are checked first, so a bad one is refused before that write. check_given_clones and
 * given_clones_warnings test the operator's checkouts and options without needing a task.
 */
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver_detail.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/paths.hpp"
#include "utils/sanitizer_utils.hpp"
#include "utils/worker_credentials.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/setup/path_resolver.hpp"

namespace rirorer::workflow::customer_project_manager {

namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.workflow.customer_project_manager.task_workspace_spec_resolver">
    task_workspace_spec_resolver_logger{};

// ['a', 'b'], absent names as None.
std::string list_display(const std::vector<std::optional<std::string>>& names) {
  core::Json list = core::Json::array();
  for (const auto& name : names) list.push_back(name ? core::Json(*name) : core::Json(nullptr));
  return core::py_repr(list);
}

std::string list_display(const std::vector<std::string>& names) {
  return list_display(std::vector<std::optional<std::string>>(names.begin(), names.end()));
}

std::string or_none(const std::optional<std::string>& text) { return text.value_or("None"); }

// Hands out a reference, not a copy: it points into the task, or at the static empty list when the
// task has no settings, so it is valid as long as the task is.
const std::vector<data::RepositoryIntegration>& task_repositories(const data::RirorerTask& task) {
  static const std::vector<data::RepositoryIntegration> none;
  return task.settings ? task.settings->repositories : none;
}

// ---- environment map ----

// Insertion-ordered; a name set again keeps its first position.
class EnvMap {
 public:
  // Setting A=1, B=2 and then A=3 leaves A=3, B=2: the later value wins, the earlier place stays.
  void set(const std::string& name, std::string value) {
    if (auto it = index_.find(name); it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(name, entries_.size());
    entries_.emplace_back(name, std::move(value));
  }
  // Values in `vars` replace those already held under the same name, so the order of merges
  // decides which source wins.
  void merge(const EnvVars& vars) {
    for (const auto& [name, value] : vars) set(name, value);
  }
  const EnvVars& entries() const { return entries_; }

 private:
  EnvVars entries_;
  // Position of each name in entries_. Entries are appended or overwritten but not removed;
  // removing one would shift the later positions and make this map wrong.
  std::unordered_map<std::string, std::size_t> index_;
};

// How an operating-system error of a file reads in the operator's log.
std::string os_error_text(int err, const std::string& path) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " + core::py_repr(path);
}

// Lines split at LF, CRLF and CR.
std::vector<std::string_view> universal_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CRLF pair so that it ends one line, not two: in "a\r\nb" the CR at 1
    // closes "a", i moves to 2 and the next line starts at 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a break still counts, while text that ends in a break adds no empty line
  // after it.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads NAME=value lines into `vars`; blank lines, lines starting with # and lines without a name
// or an equals sign are passed over in silence. The first equals sign splits, so A=b=c gives A the
// value b=c. A # later in a line belongs to the value. A repeated name takes the last value.
void parse_env_lines(std::string_view text, EnvMap& vars) {
  for (const auto raw : universal_lines(text)) {
    const std::string line = core::py_strip(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = core::py_strip(std::string_view(line).substr(0, eq));
    if (name.empty()) continue;
    std::string value = core::py_strip(std::string_view(line).substr(eq + 1));
    // Double quotes come off before single ones: "'x'" ends as x, but '"x"' keeps its double
    // quotes because they are not outermost when their turn comes. An empty value is still set,
    // unlike an empty host variable.
    value = core::py_strip(value, "\"");
    value = core::py_strip(value, "'");
    vars.set(name, std::move(value));
  }
}

// A file left from an earlier task may carry wider permission bits; narrow
// them before values are written into it. A symbolic link in the file's place
// (the work directory is shared with the coding agent) is removed, so that the
// values are never written through it into some other file.
void restrict_existing_env_file(const PathManager& path_manager) {
  const fs::path path = fs::path(path_manager.get_workdir()) / ENVIRONMENT_FILE_NAME;
  std::error_code ec;
  // symlink_status describes the link itself; fs::status would follow it and report the target,
  // hiding the link.
  const auto status = fs::symlink_status(path, ec);
  if (!ec && fs::is_symlink(status)) {
    task_workspace_spec_resolver_logger().warn_ui("Replacing the symbolic link {} with a new environment file",
                                                  path.string());
    // The overload without an error code throws on failure, so a link that cannot be removed stops
    // the resolution before any value is written.
    fs::remove(path);
    return;
  }
  if (ec || !fs::is_regular_file(status)) return;
  constexpr auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  // Tests for bits beyond 0600: 0644 leaves 0044 and is narrowed, while 0600 and 0400 leave
  // nothing and stay as they are.
  if ((status.permissions() & ~owner_only) == fs::perms::none) return;
  fs::permissions(path, owner_only, fs::perm_options::replace | fs::perm_options::nofollow);
}

// ---- repository names ----

// The longest file name the usual Linux file systems take, in bytes.
constexpr std::size_t kMaxFolderNameBytes = 255;

// A control character would forge lines in logs and make folders named
// with line breaks; a piece longer than a file name may be is refused here
// rather than by the file system half-way through the set-up.
void validate_name_characters(const data::RepositoryIntegration& integration) {
  const std::string& name = *integration.repo_name;
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass as below
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control)
    throw core::InvalidValueError("Repository name " + core::py_repr(name) +
                                  " holds control characters, which no folder or log line may carry.");
  // Walks the parts between slashes. For org/app the first part is 0 to 3 and start becomes 4; the
  // second is 4 to 7 and start becomes 8, past the size of 7, which ends the loop. A part of 255
  // bytes passes, 256 does not; bytes count, not characters.
  std::size_t start = 0;
  for (std::size_t slash = name.find('/'); start <= name.size(); slash = name.find('/', start)) {
    const std::size_t end = slash == std::string::npos ? name.size() : slash;
    if (end - start > kMaxFolderNameBytes)
      throw core::InvalidValueError("Repository name " + core::py_repr(name) + " has a part longer than " +
                                    std::to_string(kMaxFolderNameBytes) + " bytes, too long for a folder name.");
    start = end + 1;
  }
}

// Each repository's working copy is named after its short name, so a short
// name must be a plain folder name and unique within the task.
void validate_short_names(const std::vector<data::RepositoryIntegration>& integrations) {
  // Maps a short name to the first repository that took it, so the error can name both. The
  // pointers go into `integrations`, which does not change during the call.
  std::unordered_map<std::string, const data::RepositoryIntegration*> seen;
  for (const auto& integration : integrations) {
    if (integration.repo_name) validate_name_characters(integration);
    const auto short_name = integration.formatted_repo_name();
    if (!short_name || short_name->empty())
      throw core::InvalidValueError("Repository " + core::py_repr(integration.repo_name.value_or("")) + " (id " +
                                    or_none(integration.id) +
                                    ") has no repository name, so no folder can be given to it.");
    if (*short_name == "." || *short_name == ".." || short_name->find('\0') != std::string::npos)
      throw core::InvalidValueError("Repository name " + core::py_repr(*integration.repo_name) +
                                    " gives the folder name " + core::py_repr(*short_name) +
                                    ", which is not a valid folder name.");
    if (is_clone_work_name(*short_name))
      throw core::InvalidValueError("Repository name " + core::py_repr(*integration.repo_name) +
                                    " gives the folder name " + core::py_repr(*short_name) +
                                    ", which the worker keeps for making and removing the clone of another "
                                    "repository's folder.");
    // emplace keeps an existing entry, so on a clash `it` points at the earlier repository. With
    // org1/app and org2/app, both shortened to app, the second is refused.
    const auto [it, inserted] = seen.emplace(*short_name, &integration);
    if (!inserted)
      throw core::InvalidValueError("Repositories " + core::py_repr(it->second->repo_name.value_or("")) + " and " +
                                    core::py_repr(*integration.repo_name) + " would share the folder " +
                                    core::py_repr(*short_name) +
                                    "; the repositories of a task must have distinct names.");
  }
}

// <workdir>/<short name> must stay inside the work directory also when a
// symbolic link sits in its place.
std::string folder_inside_workdir(const PathManager& path_manager, const std::string& repo_name) {
  const std::string workdir = path_manager.get_workdir();
  const std::string folder = (fs::path(workdir) / repo_name).string();
  // The last test compares resolved paths: a link in the folder's place may lead back to the work
  // directory itself, which would make the whole directory the repository. weakly_canonical also
  // takes paths whose end does not exist yet.
  if (repo_name.empty() || repo_name == "." || repo_name == ".." || repo_name.find('/') != std::string::npos ||
      !utils::is_path_within_directory(folder, workdir) ||
      fs::weakly_canonical(fs::absolute(folder)) == fs::weakly_canonical(fs::absolute(workdir)))
    throw core::InvalidValueError("The folder of repository " + core::py_repr(repo_name) + " (" + folder +
                                  ") lies outside the work directory " + core::py_repr(workdir) + ".");
  // The run keeps its own files beside the repositories (the copied SSH keys,
  // the environment file, downloads, logs, the state file); a clone must not
  // land in one of them or over one of them.
  std::vector<std::string> own = {path_manager.application_log_path, path_manager.log_path,
                                  (fs::path(workdir) / SSH_FOLDER).string(),
                                  (fs::path(workdir) / ENVIRONMENT_FILE_NAME).string(),
                                  (fs::path(workdir) / DOWNLOADS_FOLDER).string(),
                                  (fs::path(path_manager.state_dir) / setup::PELVERIN_STATE_FILE).string()};
  // The test that follows runs opposite to the one above: it asks whether one of the run's paths
  // lies in the repository's folder. If log_path were <workdir>/logs/run.log, a repository named
  // logs would be refused. Empty paths are skipped.
  own.insert(own.end(), path_manager.quorvelta_paths.begin(), path_manager.quorvelta_paths.end());
  for (const auto& path : own)
    if (!path.empty() && utils::is_path_within_directory(path, folder))
      throw core::InvalidValueError("The folder of repository " + core::py_repr(repo_name) + " (" + folder +
                                    ") would take the place of the run's own " + path +
                                    "; a repository cannot be given that name.");
  return folder;
}

}  // namespace

// ---- the task environment file ----

EnvVars _load_env_file(const std::string& file_path) {
  // A file that cannot be opened costs a warning and gives no variables; a read that fails
  // part-way gives the variables read so far; text that is not UTF-8 throws. Callers therefore
  // cannot tell an empty file from an unreadable one by the result.
  EnvMap vars;
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    task_workspace_spec_resolver_logger().warn_ui("Failed to load custom env file {}: {}", file_path,
                                                  os_error_text(errno, file_path));
    return {};
  }
  std::string content;
  int read_error = 0;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (read_error != 0) {
    // Only the complete lines read before the failure count.
    const auto last_break = content.find_last_of("\r\n");
    // After A=1, a break and half of B=two, the text is cut behind that break, so B is not set to
    // a shortened value. Without any break nothing is kept.
    content.resize(last_break == std::string::npos ? 0 : last_break + 1);
  }
  // Comes after the cut, since a failed read may split a multi-byte character and would then be
  // reported as bad encoding.
  if (!core::is_valid_utf8(content)) throw core::DecodeError("Custom env file is not valid UTF-8: " + file_path);
  parse_env_lines(content, vars);
  if (read_error != 0)
    task_workspace_spec_resolver_logger().warn_ui("Failed to load custom env file {}: {}", file_path,
                                                  os_error_text(read_error, file_path));
  return vars.entries();
}

// Collects variables from the custom file and then from the host, so a host value replaces one of
// the same name from the file. Returns the path of the written file, or nullopt when there is
// nothing to write.
std::optional<std::string> _create_env_file_path(const data::RirorerTask& rirorer_task, const PathManager& path_manager,
                                                 const std::optional<std::string>& custom_env_file_path) {
  EnvMap env_vars;

  if (custom_env_file_path && !custom_env_file_path->empty()) {
    task_workspace_spec_resolver_logger().debug_ui("Loading env file: {}", *custom_env_file_path);
    const EnvVars loaded = _load_env_file(*custom_env_file_path);
    env_vars.merge(loaded);
    task_workspace_spec_resolver_logger().debug_ui("Loaded {} variables from env file: {}", loaded.size(),
                                                   *custom_env_file_path);
  } else {
    task_workspace_spec_resolver_logger().debug_ui("No custom env file provided");
  }

  const auto& names_field = rirorer_task.environment_variable_names;
  if (names_field && !names_field->empty()) {
    std::vector<std::string> names;
    for (const auto& entry : *names_field)
      if (entry.name && !entry.name->empty()) names.push_back(*entry.name);
    if (!names.empty()) {
      task_workspace_spec_resolver_logger().debug_ui("Adding task env vars from host: {}", list_display(names));
      for (const auto& name : names) {
        const char* value = std::getenv(name.c_str());
        // Tested by value before the name is looked at, so a secret kept under an unrelated name
        // is held back too. Unset and empty variables fall through to the last branch.
        if (value != nullptr && *value != '\0' && utils::holds_registered_secret(value)) {
          // The worker's own credentials (its tokens, the agent's model
          // keys) never go to the customer's application.
          task_workspace_spec_resolver_logger().warn_ui(
              "Environment variable {} holds one of the worker's own secrets; not copied to .env.pelverin", name);
        } else if (value != nullptr && *value != '\0' && utils::is_worker_credential(name)) {
          // A name the worker reads its own tokens from, whatever its value.
          task_workspace_spec_resolver_logger().warn_ui(
              "Environment variable {} is one of the worker's own credentials; not copied to .env.pelverin", name);
        } else if (value != nullptr && *value != '\0') {
          env_vars.set(name, value);
          task_workspace_spec_resolver_logger().debug("Added environment variable {} from host to .env.pelverin", name);
        } else {
          task_workspace_spec_resolver_logger().warn_ui("Environment variable {} not found on host machine", name);
        }
      }
    } else {
      task_workspace_spec_resolver_logger().debug_ui("Task has no environment variable names to add");
    }
  } else {
    task_workspace_spec_resolver_logger().debug_ui("Task has no environment_variable_names");
  }

  if (env_vars.entries().empty()) {
    task_workspace_spec_resolver_logger().debug_ui(
        "No environment variables to write, skipping .env.pelverin creation");
    return std::nullopt;
  }
  restrict_existing_env_file(path_manager);
  const std::string path = path_manager.create_environment_file_from_dict(env_vars.entries());
  task_workspace_spec_resolver_logger().debug_ui("Created environment file with {} variables at {}",
                                                 env_vars.entries().size(), path);
  return path;
}

// ---- the shared core ----

std::optional<std::set<std::string>> _resolve_selected_repo_names(const data::RirorerTask& rirorer_task) {
  // nullopt and an empty set mean different things to the caller: without a selection all
  // repositories count as selected, with an empty one none does.
  const auto selected_ids = data::get_selected_repository_ids(rirorer_task.userInputs);
  if (!selected_ids) return std::nullopt;
  std::unordered_map<std::string, std::string> name_by_id;
  for (const auto& repository : task_repositories(rirorer_task)) {
    if (!repository.id || repository.id->empty() || !repository.repo_name || repository.repo_name->empty()) continue;
    name_by_id[*repository.id] = *repository.repo_name;
  }
  std::set<std::string> names;
  for (const auto& id : *selected_ids) {
    const auto it = name_by_id.find(id);
    // An id that matches no repository is kept as written, so a selection that already holds full
    // names works as well. Ids 7 and org/b, with repository 7 named org/a, give org/a and org/b.
    names.insert(it != name_by_id.end() ? it->second : id);
  }
  return names;
}

// Shared by the three resolvers. `repo_integrations` and `runner_app_name`, when given, take the
// place of what the task says. The steps run in a fixed order: names, environment file, selection,
// folders, runner. A missing runner is thus reported after the environment file and the folders
// have been dealt with.
TaskWorkspaceSpec _resolve_task_workspace_spec(
    const data::RirorerTask& rirorer_task, const PathManager& path_manager, const GetLocalDirFn& get_local_dir_fn,
    const RepoManagerResolver& repo_manager_resolver, const std::optional<std::string>& custom_env_file_path,
    const std::optional<std::vector<data::RepositoryIntegration>>& repo_integrations,
    const std::optional<std::string>& runner_app_name, FolderOwner folder_owner) {
  const std::vector<data::RepositoryIntegration>& integrations =
      repo_integrations ? *repo_integrations : task_repositories(rirorer_task);
  const std::optional<std::string> runner_name =
      runner_app_name ? runner_app_name
                      : (rirorer_task.settings ? rirorer_task.settings->tests_target_repo_name() : std::nullopt);

  std::vector<CustomerRepositorySpecPtr> repositories;
  CustomerRepositorySpecPtr runner_spec;

  std::vector<std::optional<std::string>> full_names;
  for (const auto& integration : integrations) full_names.push_back(integration.repo_name);
  task_workspace_spec_resolver_logger().debug_ui(
      "Resolving TaskWorkspaceSpec for task {}. Runner app: {}, Repositories: {}", or_none(rirorer_task.id),
      or_none(runner_name), list_display(full_names));

  validate_short_names(integrations);

  const std::optional<std::string> env_file_path =
      _create_env_file_path(rirorer_task, path_manager, custom_env_file_path);
  task_workspace_spec_resolver_logger().debug_ui("Environment file path for TaskWorkspaceSpec: {}",
                                                 or_none(env_file_path));

  const auto selected_names = _resolve_selected_repo_names(rirorer_task);

  for (const auto& integration : integrations) {
    const std::string short_name = integration.formatted_repo_name().value_or("");
    // The callback decides what happens on disk: for the base resolver it creates the folder, for
    // the others it looks a path up. It may throw, which ends the resolution.
    std::string local_dir = get_local_dir_fn(short_name);
    const std::string& application_log_path = path_manager.application_log_path;
    task_workspace_spec_resolver_logger().debug_ui(
        "Resolved CustomerRepositorySpec for repo {}. Local dir: {}, Application log path: {}", short_name, local_dir,
        application_log_path);
    const std::string full_name = integration.repo_name.value_or("");
    // Compared by full name. The has_value tests keep an absent name, which full_name shows as an
    // empty string, from matching an empty runner name.
    const bool is_runner = runner_name.has_value() && integration.repo_name.has_value() && *runner_name == full_name;
    const bool is_selected = !selected_names || selected_names->contains(full_name);
    auto repository = std::make_shared<const CustomerRepositorySpec>(
        integration, std::move(local_dir), application_log_path, env_file_path, is_runner, is_selected, folder_owner);
    repositories.push_back(repository);
    // The runner must be the very object put in the list, since the TaskWorkspaceSpec constructor
    // compares pointers. At most one repository can match: equal full names give equal short
    // names, which were refused earlier.
    if (is_runner) runner_spec = repository;
    task_workspace_spec_resolver_logger().debug_ui("Added spec for repo {}. Is runner app: {}", full_name,
                                                   core::py_bool_text(is_runner));
  }

  if (!runner_spec) {
    task_workspace_spec_resolver_logger().warn_ui(
        "Runner app '{}' not found among repositories. No application will be started.", or_none(runner_name));
    throw core::InvalidValueError("Runner app '" + or_none(runner_name) + "' not found among repositories.");
  }
  return TaskWorkspaceSpec(path_manager.get_workdir(), std::move(repositories), std::move(runner_spec),
                           repo_manager_resolver);
}

// ---- TaskWorkspaceSpecResolver ----

TaskWorkspaceSpecResolver::TaskWorkspaceSpecResolver(std::shared_ptr<const PathManager> path_manager,
                                                     StartupAppStrategy startup_strategy,
                                                     std::optional<std::string> custom_env_file_path,
                                                     RepoManagerResolver repo_manager_resolver,
                                                     bool clone_repository)
    : path_manager_(std::move(path_manager)),
      startup_strategy_(startup_strategy),
      custom_env_file_path_(std::move(custom_env_file_path)),
      repo_manager_resolver_(std::move(repo_manager_resolver)),
      clone_repository_(clone_repository) {}

TaskWorkspaceSpec TaskWorkspaceSpecResolver::resolve(const data::RirorerTask& rirorer_task) {
  // Every folder is checked before anything is written.
  const auto& integrations = task_repositories(rirorer_task);
  // The shared core repeats this check, but the folder tests below need it first: they run on the
  // short names before the core is entered.
  validate_short_names(integrations);
  for (const auto& integration : integrations)
    folder_inside_workdir(*path_manager_, integration.formatted_repo_name().value_or(""));

  // Repeats the folder test just before creating the folder, as a link may have come into its
  // place since the first pass; the path returned by the test is not used. The callback captures
  // `this` and is not kept past resolve.
  const GetLocalDirFn get_local_dir = [this](const std::string& repo_name) {
    folder_inside_workdir(*path_manager_, repo_name);
    return path_manager_->create_project_dir(repo_name);
  };
  // A folder is the worker's own only where it clones into it; with cloning
  // off it holds the operator's checkout.
  return _resolve_task_workspace_spec(rirorer_task, *path_manager_, get_local_dir, repo_manager_resolver_,
                                      custom_env_file_path_, std::nullopt, std::nullopt,
                                      clone_repository_ ? FolderOwner::Worker : FolderOwner::Operator);
}

// ---- MockTaskWorkspaceSpecResolver ----

MockTaskWorkspaceSpecResolver::MockTaskWorkspaceSpecResolver(std::shared_ptr<const PathManager> path_manager,
                                                             std::vector<data::MockProjectPath> project_paths,
                                                             StartupAppStrategy startup_strategy,
                                                             RepoManagerResolver repo_manager_resolver)
    : TaskWorkspaceSpecResolver(std::move(path_manager), startup_strategy, std::nullopt,
                                std::move(repo_manager_resolver), false),
      project_paths_(std::move(project_paths)) {}

// Paths come from the given table, so no folder is created and the tests for lying inside the work
// directory are not applied. The constructor passes no custom environment file, which leaves the
// host as the one source of variables.
TaskWorkspaceSpec MockTaskWorkspaceSpecResolver::resolve(const data::RirorerTask& rirorer_task) {
  const GetLocalDirFn get_local_dir = [this](const std::string& repo_name) {
    return mock_project_path(repo_name);
  };
  return _resolve_task_workspace_spec(rirorer_task, path_manager(), get_local_dir, repo_manager_resolver(),
                                      custom_env_file_path());
}

// Takes the first entry for the short name; a repository missing from the table throws and so
// stops the whole resolution.
std::string MockTaskWorkspaceSpecResolver::mock_project_path(const std::string& repo_name) const {
  for (const auto& entry : project_paths_)
    if (entry.repo_name() == repo_name) return entry.path();
  throw core::InvalidValueError("Repository '" + repo_name + "' not found in project paths");
}

// ---- SelfHostedTaskWorkspaceSpecResolver ----

SelfHostedTaskWorkspaceSpecResolver::SelfHostedTaskWorkspaceSpecResolver(
    std::shared_ptr<const PathManager> path_manager, StartupAppStrategy startup_strategy,
    std::optional<std::string> custom_env_file_path, RepoManagerResolver repo_manager_resolver,
    SelfHostedOptions options)
    : TaskWorkspaceSpecResolver(std::move(path_manager), startup_strategy, std::move(custom_env_file_path),
                                std::move(repo_manager_resolver), options.clone_repository),
      project_paths_(options.project_paths.value_or(std::vector<std::string>{})),
      git_token_(std::move(options.git_token)),
      git_remote_strategy_(options.git_remote_strategy),
      runner_repo_(std::move(options.runner_repo)),
      base_branch_overrides_(options.base_branch_overrides.value_or(std::map<std::string, std::string>{})),
      clone_inspector_(options.clone_inspector ? std::move(options.clone_inspector)
                                               : std::make_shared<GitCloneInspector>()),
      clone_repo_manager_resolver_(options.clone_repo_manager_resolver ? std::move(options.clone_repo_manager_resolver)
                                                                       : this->repo_manager_resolver()) {}

// Chooses between two routes. A task with repositories goes to the base resolver, and the given
// project paths, runner and branch overrides play no part; a task without them gets its
// repositories from the local clones.
TaskWorkspaceSpec SelfHostedTaskWorkspaceSpecResolver::resolve(const data::RirorerTask& rirorer_task) {
  if (!task_repositories(rirorer_task).empty()) {
    task_workspace_spec_resolver_logger().debug_ui(
        "Self-hosted task carries repositories; using integrated resolution.");
    return TaskWorkspaceSpecResolver::resolve(rirorer_task);
  }
  task_workspace_spec_resolver_logger().debug_ui(
      "Self-hosted clean task (no repositories); deriving repos from local clones.");
  // Must live until the shared core returns, since the folder callback holds a reference to it.
  const CloneTable clone_by_repo = resolve_repo_integrations();
  // Settled ahead of the shared core, so an unclear runner throws before the environment file is
  // written.
  const std::string runner_app_name = resolve_runner_app_name(clone_by_repo);

  // Looks up by short name, the same key the shared core derives from each integration, so the
  // KeyError would mean that the table and the list disagree.
  const GetLocalDirFn get_local_dir = [&clone_by_repo](const std::string& repo_name) {
    for (const auto& entry : clone_by_repo)
      if (entry.repo_name == repo_name) return entry.clone_dir;
    throw core::KeyError(core::py_repr(repo_name));
  };
  std::vector<data::RepositoryIntegration> integrations;
  for (const auto& entry : clone_by_repo) integrations.push_back(entry.integration);
  return _resolve_task_workspace_spec(rirorer_task, path_manager(), get_local_dir, clone_repo_manager_resolver_,
                                      custom_env_file_path(), integrations, runner_app_name);
}

// Given paths win and are returned unchecked; otherwise the work directory itself is taken if it
// is a clone. An empty result means there is no checkout, which the caller has to handle.
std::vector<std::string> operator_clone_paths(const std::vector<std::string>& project_paths,
                                              const std::string& workdir) {
  if (!project_paths.empty()) return project_paths;
  std::error_code ec;
  const auto status = fs::status(fs::path(workdir) / ".git", ec);
  // .git is a directory in an ordinary clone and a regular file in a linked worktree or submodule,
  // so both count. A path that cannot be examined counts as no clone.
  if (!ec && (fs::is_directory(status) || fs::is_regular_file(status))) return {workdir};
  return {};
}

std::vector<std::string> SelfHostedTaskWorkspaceSpecResolver::resolve_clone_paths() const {
  std::vector<std::string> clone_paths = operator_clone_paths(project_paths_, path_manager().get_workdir());
  if (!clone_paths.empty()) return clone_paths;
  throw core::InvalidValueError(
      "No --project-path given and the workdir is not a git clone. Pass --project-path <clone-dir> (Phase 1 "
      "supports a single repo).");
}

namespace {

// What the resolver says of overrides whose repository is none of `valid`
// (short names, compared as written); absent when each names one.
std::optional<std::string> unknown_overrides_message(const std::map<std::string, std::string>& overrides,
                                                     std::vector<std::string> valid) {
  // `valid` is taken by value because it is sorted here. Names are compared exactly, and overrides
  // with an empty branch are tested too. An override for api against the clones web and app reads:
  // unknown repo(s) ['api']; valid repos: ['app', 'web'].
  std::vector<std::string> unknown;
  for (const auto& [name, branch] : overrides)
    if (std::find(valid.begin(), valid.end(), name) == valid.end()) unknown.push_back(name);
  if (unknown.empty()) return std::nullopt;
  std::sort(unknown.begin(), unknown.end());
  std::sort(valid.begin(), valid.end());
  return "--base-branch override(s) for unknown repo(s) " + list_display(unknown) + "; valid repos: " +
         list_display(valid);
}

}  // namespace

// Builds one entry per clone in the order of the paths. Throws when two clones share a short name,
// because that name is the key for folders and branch overrides alike.
CloneTable SelfHostedTaskWorkspaceSpecResolver::resolve_repo_integrations() const {
  CloneTable clone_by_repo;
  for (const auto& clone_path : resolve_clone_paths()) {
    data::RepositoryIntegration integration =
        clone_inspector_->derive_integration(clone_path, git_token_, git_remote_strategy_);
    const std::string short_name = integration.formatted_repo_name().value_or("");
    for (const auto& entry : clone_by_repo)
      if (entry.repo_name == short_name)
        throw core::InvalidValueError("Two clones resolve to the same repo name '" + short_name + "': '" +
                                      entry.clone_dir + "' and '" + clone_path +
                                      "'. Rename one clone directory or pass distinct repos.");
    // Replaces the branch the inspector found; an empty override leaves it as it was.
    if (const auto it = base_branch_overrides_.find(short_name);
        it != base_branch_overrides_.end() && !it->second.empty())
      integration.main_branch = it->second;
    // The integration is moved, so the branch must be set before this. The path goes in as given
    // and becomes the repository's local folder.
    clone_by_repo.push_back({short_name, std::move(integration), clone_path});
  }

  // Waits for the loop to end: an override may belong to a clone that comes later, so it can be
  // called unknown once all names are in.
  std::vector<std::string> valid;
  for (const auto& entry : clone_by_repo) valid.push_back(entry.repo_name);
  if (const auto unknown = unknown_overrides_message(base_branch_overrides_, valid))
    throw core::InvalidValueError(*unknown);
  return clone_by_repo;
}

namespace {

// True when `runner_repo` names the repository `integration`: its full name,
// or the short name after the last slash.
bool names_runner(const std::string& runner_repo, const data::RepositoryIntegration& integration) {
  // For org/app the wanted short name is app, so other/app matches as well; the owner does not
  // decide. Without a slash the whole text is the short name.
  const auto slash = runner_repo.rfind('/');
  const std::string wanted = slash == std::string::npos ? runner_repo : runner_repo.substr(slash + 1);
  return integration.repo_name == runner_repo || integration.formatted_repo_name() == wanted;
}

core::InvalidValueError runner_not_found(const std::string& runner_repo, const std::vector<std::string>& names) {
  return core::InvalidValueError("--runner-repo '" + runner_repo + "' not found among clones: " + list_display(names));
}

}  // namespace

// Returns a full name, since the shared core finds the runner by full name, although the operator
// may have given the short one. A given name must match a clone, a single clone needs no name, and
// several without a name are an error. An empty name counts as not given.
std::string SelfHostedTaskWorkspaceSpecResolver::resolve_runner_app_name(const CloneTable& clone_by_repo) const {
  std::vector<std::string> names;
  for (const auto& entry : clone_by_repo) names.push_back(entry.repo_name);

  if (runner_repo_ && !runner_repo_->empty()) {
    for (const auto& entry : clone_by_repo)
      if (names_runner(*runner_repo_, entry.integration)) return entry.integration.repo_name.value_or("");
    throw runner_not_found(*runner_repo_, names);
  }
  if (clone_by_repo.size() == 1) return clone_by_repo.front().integration.repo_name.value_or("");
  throw core::InvalidValueError("Multiple repos found (" + list_display(names) +
                                "); pass --runner-repo to designate the runner app.");
}

// Tests the operator's paths and runner with no task at hand. Every path goes through
// check_clone_work_tree before the runner is considered, so a failure there comes ahead of a wrong
// runner name.
void check_given_clones(const std::vector<std::string>& clone_paths, const std::optional<std::string>& runner_repo) {
  std::vector<data::RepositoryIntegration> clones;
  for (const std::string& clone_path : clone_paths) {
    check_clone_work_tree(clone_path);
    data::RepositoryIntegration clone;
    clone.repo_name = origin_repo_name(clone_path);
    clones.push_back(std::move(clone));
  }
  if (!runner_repo || runner_repo->empty() || clones.empty()) return;
  // Collects names for the error alone. It is thrown when all clones are named and none fits: with
  // org/a and org/b the runner c is refused, but with one clone unnamed the function returns.
  std::vector<std::string> names;
  for (const data::RepositoryIntegration& clone : clones) {
    // A clone whose name only the task can tell leaves the runner to the task.
    if (!clone.repo_name) return;
    if (names_runner(*runner_repo, clone)) return;
    names.push_back(clone.formatted_repo_name().value_or(""));
  }
  throw runner_not_found(*runner_repo, names);
}

namespace {

constexpr const char* NO_REPOSITORIES_TASK_REFUSED = "A task that names no repositories will be refused: ";

}  // namespace

// Gathers what would go wrong later as text for the operator, rather than throwing on it. Several
// warnings can come together, and the result is empty when none applies.
std::vector<std::string> given_clones_warnings(const std::vector<std::string>& clone_paths,
                                               const std::optional<std::string>& runner_repo,
                                               const std::map<std::string, std::string>& base_branch_overrides) {
  // names[i] belongs to clone_paths[i]; an absent name is kept as a gap so that the positions stay
  // matched.
  std::vector<std::optional<std::string>> names;
  for (const std::string& clone_path : clone_paths) {
    data::RepositoryIntegration clone;
    clone.repo_name = origin_repo_name(clone_path);
    names.push_back(clone.formatted_repo_name());
  }
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < clone_paths.size(); ++i) {
    if (names[i]) continue;
    if (const auto refusal = origin_refusal(clone_paths[i]))
      warnings.push_back(std::string(NO_REPOSITORIES_TASK_REFUSED) + *refusal + ". Checkout '" + clone_paths[i] +
                         "' has an origin that names no repository on a hosting service, so --base-branch and its "
                         "default branch are not checked for it either. Point origin at the repository's "
                         "GitHub or Bitbucket URL: `git -C " + clone_paths[i] + " remote set-url origin <URL>`.");
  }
  // One checkout needs no runner name, as resolve_runner_app_name then takes it by itself.
  if (clone_paths.size() > 1 && !core::has_text(runner_repo)) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < clone_paths.size(); ++i) shown.push_back(names[i].value_or(clone_paths[i]));
    warnings.push_back(std::string(NO_REPOSITORIES_TASK_REFUSED) + "multiple checkouts (" + list_display(shown) +
                       ") and no --runner-repo. Pass --runner-repo to designate the runner app.");
  }
  // Without a checkout no override can apply: a task that names no
  // repositories is refused for the want of one, and one that names its
  // repositories takes their branches from the task.
  if (clone_paths.empty() && !base_branch_overrides.empty()) {
    std::vector<std::string> keys;
    for (const auto& [name, branch] : base_branch_overrides) keys.push_back(name);
    warnings.push_back("--base-branch override(s) for " + list_display(keys) +
                       " have no checkout to apply to: no --project-path was given and the work folder is not a "
                       "git clone, and a task that names its repositories takes their branches from the task. "
                       "Pass --project-path for the checkout they are meant for, or drop --base-branch.");
  }
  // A clone whose name only its origin could tell fails such a task anyway.
  if (!clone_paths.empty() &&
      std::all_of(names.begin(), names.end(), [](const auto& name) { return name.has_value(); })) {
    // All names are known here, so they can be dereferenced and the list of valid names is
    // complete. The test for an empty list is needed because all_of is true for no elements, a
    // case the block above covers.
    std::vector<std::string> valid;
    for (const auto& name : names) valid.push_back(*name);
    if (const auto unknown = unknown_overrides_message(base_branch_overrides, valid))
      warnings.push_back(std::string(NO_REPOSITORIES_TASK_REFUSED) + *unknown +
                         ". Name each repository by its short name, as its checkout's origin gives it.");
  }
  // Checkouts without a name are left out; the warning in the first loop is the one that speaks of
  // their default branch.
  for (std::size_t i = 0; i < clone_paths.size(); ++i)
    if (names[i] && !local_default_branch(clone_paths[i]))
      warnings.push_back("Checkout '" + clone_paths[i] +
                         "' has no origin/HEAD, origin/main or origin/master: a task that names no repositories "
                         "will ask the remote for its default branch, whatever --base-branch says, and fails "
                         "without an answer. Run `git -C " + clone_paths[i] + " remote set-head origin --auto`.");
  return warnings;
}

}  // namespace rirorer::workflow::customer_project_manager
