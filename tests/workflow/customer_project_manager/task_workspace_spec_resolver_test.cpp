// Resolution of a task into its workspace spec: the shared core (selection,
// runner choice, spec content), the task environment file, and the platform,
// mock and self-hosted resolvers. A real PathManager works in a temporary
// folder; clone inspection is a fake here (real clones: clone_inspector_test).
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver_detail.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utils/sanitizer_utils.hpp"
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/customer_project_manager/test_support.hpp"
#include "testing/log_capture.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

namespace fs = std::filesystem;
using data::GitRemoteStrategy;
using data::RepositoryIntegration;
using data::RirorerTask;
using rirorer::testing::ScopedEnv;
using rirorer::testing::TempDir;
using testing::error_of;
using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every log capture in these tests is bound to this name. Many of them compare the complete list
// of captured lines, so a line that the resolver code starts to write under this logger changes
// those expectations even if it looks harmless.
constexpr const char* kTaskWorkspaceSpecResolverLogger = "rirorer.workflow.customer_project_manager.task_workspace_spec_resolver";

// Id and name are optional because absent and empty are different inputs to the resolver, and the
// cases below pass both. The main branch stays absent unless given; FakeInspector sets it to
// "main" so that an override can be told from the branch it replaces.
RepositoryIntegration repo(std::optional<std::string> id, std::optional<std::string> name,
                           std::optional<std::string> main_branch = std::nullopt) {
  RepositoryIntegration integration;
  integration.id = std::move(id);
  integration.repo_name = std::move(name);
  integration.main_branch = std::move(main_branch);
  return integration;
}

// Builds a task with settings but without user inputs or variable names; select and name_env add
// those. The target goes in as a repository id, not a name: with kTwoRepos, "2" points at
// team/web. The fixed id "task-1" shows up in an expected log line, so changing it breaks that
// test.
RirorerTask task(std::vector<RepositoryIntegration> repositories, std::optional<std::string> target = std::nullopt) {
  RirorerTask t;
  t.id = "task-1";
  t.settings = data::Settings{};
  t.settings->repositories = std::move(repositories);
  t.settings->testsTargetRepo = std::move(target);
  return t;
}

// Replaces the user inputs as a whole. Passing nullopt leaves a task that has user inputs but no
// selection, which differs from a task on which this was never called.
void select(RirorerTask& t, std::optional<std::vector<std::string>> ids) {
  t.userInputs = data::UserInputs{};
  t.userInputs->selectedRepositoryIds = std::move(ids);
}

// Starts a fresh list, so a second call replaces the names of the first. An empty argument gives a
// list that is present but empty, not an absent one. Absent and empty entries are kept, since the
// resolver has to skip them itself.
void name_env(RirorerTask& t, const std::vector<std::optional<std::string>>& names) {
  t.environment_variable_names = std::vector<data::EnvironmentVariableName>{};
  for (const auto& name : names) t.environment_variable_names->push_back({name});
}

// Records the calls of the repository-manager resolver that a spec carries.
struct RecordingRepoManagerResolver {
  struct Call {
    std::string local_dir;
    std::optional<std::string> repo_name;
  };
  // Shared with each function that fn() returns. The spec holds its own copy of that function, and
  // a plain vector captured by value would collect calls where the test could not read them.
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
  // The returned function captures the pointer and not this object, so it stays usable after the
  // recorder is gone. It answers with a null manager, which is enough because the tests look at
  // the recorded calls and never use the result.
  RepoManagerResolver fn() const {
    return [calls = calls](const std::string& dir, const RepositoryIntegration& integration, const auto&) {
      calls->push_back({dir, integration.repo_name});
      return std::shared_ptr<RepoManager>();
    };
  }
};

// Keeps the order of the spec, so that a test with ElementsAre checks the order of the
// repositories as well as their names.
std::vector<std::string> names_of(const TaskWorkspaceSpec& workspace) {
  std::vector<std::string> names;
  for (const auto& repository : workspace.repositories()) names.push_back(repository->repo_name());
  return names;
}

std::vector<std::string> dirs_of(const TaskWorkspaceSpec& workspace) {
  std::vector<std::string> dirs;
  for (const auto& repository : workspace.repositories()) dirs.push_back(repository->local_dir());
  return dirs;
}

std::vector<FolderOwner> owners_of(const TaskWorkspaceSpec& workspace) {
  std::vector<FolderOwner> owners;
  for (const auto& repository : workspace.repositories()) owners.push_back(repository->folder_owner());
  return owners;
}

// The mask drops the file type bits and keeps the permissions together with the setuid, setgid and
// sticky bits, so a stray special bit also fails a comparison with 0600. If stat fails, that is
// reported and the zeroed struct gives 0.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A work directory with its path manager.
class WorkspaceResolution : public ::testing::Test {
 protected:
  // The log file is placed beside the work directory, under tmp_/logs, so that it does not show up
  // in entries(). One test further down builds its own PathManager to have the log folder inside.
  WorkspaceResolution() : paths_(std::make_shared<PathManager>(workdir_, (tmp_.path() / "logs" / "run.log").string())) {}

  // Only joins the path. Nothing is created, so tests can use it both for folders they expect and
  // for ones that must not exist.
  std::string dir(const std::string& name) const { return (fs::path(workdir_) / name).string(); }
  std::string env_file() const { return dir(".env.pelverin"); }
  // Folders under the work directory, the application-log folder aside.
  std::set<std::string> entries() const {
    // Looks at direct children only and throws if the work directory does not exist. A set is used
    // because directory iteration has no defined order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(workdir_))
      if (entry.path().filename() != "application_logs") names.insert(entry.path().filename().string());
    return names;
  }

  // The order of these members matters. They are initialised as declared: workdir_ is derived from
  // tmp_, and paths_ from both. Moving tmp_ down would make the others read an unconstructed
  // object. Destruction runs in reverse, so paths_ is released before the temporary folder goes.
  TempDir tmp_;
  std::string workdir_ = (tmp_.path() / "work").string();
  std::shared_ptr<PathManager> paths_;
  RecordingRepoManagerResolver recorder_;
};

// ---- selection ----

struct SelectionCase {
  std::string name;
  // When false, select() is not called and selected_ids is ignored.
  bool has_user_inputs;
  std::optional<std::vector<std::string>> selected_ids;
  std::vector<RepositoryIntegration> repositories;
  // An absent value and an empty set are different results: no selection was made, against a
  // selection that names nothing.
  std::optional<std::set<std::string>> expected;
};

// Lets GoogleTest print the case name when a test fails, where it would otherwise dump the bytes
// of the struct. The case types below have the same operator for the same reason.
std::ostream& operator<<(std::ostream& os, const SelectionCase& c) { return os << c.name; }

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, MapsIdsToFullNames) {
  RirorerTask t = task(GetParam().repositories);
  if (GetParam().has_user_inputs) select(t, GetParam().selected_ids);
  EXPECT_EQ(_resolve_selected_repo_names(t), GetParam().expected);
}

// Both names have an owner part and differ from their ids, so a result that holds an id, a short
// name or a full name can be told apart at once.
const std::vector<RepositoryIntegration> kTwoRepos = {repo("1", "team/api"), repo("2", "team/web")};

// Ids are looked up among the repositories, and one with no match is kept as it stands: "1" and
// "team/other" give team/api and team/other. A repository lacking its id or name adds no mapping,
// so "1" and "3" come back unchanged while "4" becomes team/y. When two repositories share id "1",
// the later one decides and the result is b/y. The set merges "1", "1" and "team/api" into the
// single name team/api.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"no_user_inputs", false, std::nullopt, kTwoRepos, std::nullopt},
        SelectionCase{"no_selection", true, std::nullopt, kTwoRepos, std::nullopt},
        SelectionCase{"empty_selection", true, std::vector<std::string>{}, kTwoRepos, std::set<std::string>{}},
        SelectionCase{"ids_to_names", true, std::vector<std::string>{"2", "1"}, kTwoRepos,
                      std::set<std::string>{"team/api", "team/web"}},
        SelectionCase{"unknown_id_kept", true, std::vector<std::string>{"1", "team/other"}, kTwoRepos,
                      std::set<std::string>{"team/api", "team/other"}},
        SelectionCase{"incomplete_repositories_left_out", true, std::vector<std::string>{"1", "3", "4"},
                      {repo("1", ""), repo("3", std::nullopt), repo("", "team/x"), repo("4", "team/y")},
                      std::set<std::string>{"1", "3", "team/y"}},
        SelectionCase{"later_id_wins", true, std::vector<std::string>{"1"},
                      {repo("1", "a/x"), repo("1", "b/y")}, std::set<std::string>{"b/y"}},
        SelectionCase{"duplicates_collapse", true, std::vector<std::string>{"1", "1", "team/api"}, kTwoRepos,
                      std::set<std::string>{"team/api"}}),
    [](const auto& info) { return info.param.name; });

// ---- runner choice ----

struct RunnerCase {
  std::string name;
  std::vector<RepositoryIntegration> repositories;
  std::optional<std::string> tests_target;
  // An empty string counts as a given name here and fails the lookup. Only an absent value lets
  // the tests target or the first repository decide.
  std::optional<std::string> runner_app_name;
  std::string expected;  // the runner's full name, or the runner name of the failure
  bool fails = false;
};

std::ostream& operator<<(std::ostream& os, const RunnerCase& c) { return os << c.name; }

class RunnerChoice : public WorkspaceResolution, public ::testing::WithParamInterface<RunnerCase> {};

// Checks one call of the core with a runner choice. Passing cases return early; the rest of the
// body belongs to the failing cases and needs both the exception and the warning that goes before
// it.
TEST_P(RunnerChoice, PicksTheRunnerOrFails) {
  const auto& c = GetParam();
  const RirorerTask t = task(c.repositories, c.tests_target);
  const GetLocalDirFn local_dir = [this](const std::string& name) { return dir(name); };
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  if (!c.fails) {
    const auto workspace = _resolve_task_workspace_spec(t, *paths_, local_dir, recorder_.fn(), std::nullopt,
                                                   std::nullopt, c.runner_app_name);
    EXPECT_EQ(workspace.runner_repository().repo_name(), c.expected);
    EXPECT_TRUE(workspace.runner_repository().is_runner());
    // Compares the flag of each repository with the expected name, so a second repository wrongly
    // marked as runner fails as well, not just a wrong runner.
    for (const auto& repository : workspace.repositories())
      EXPECT_EQ(repository->is_runner(), repository->repo_name() == c.expected) << repository->repo_name();
    return;
  }
  EXPECT_EQ(error_of<core::InvalidValueError>([&] {
              _resolve_task_workspace_spec(t, *paths_, local_dir, recorder_.fn(), std::nullopt, std::nullopt,
                                           c.runner_app_name);
            }),
            "Runner app '" + c.expected + "' not found among repositories.");
  // Has to be an ASSERT: calling back() on an empty list in the next check would be undefined
  // behaviour.
  ASSERT_FALSE(log.logged_lines().empty());
  // The warning must be the last line, so nothing may be logged between it and the exception. The
  // user sees it at WARN_UI, while the error text is the shorter sentence without the remark about
  // the application.
  EXPECT_EQ(log.logged_lines().back(),
            (LoggedLine{logging::WARN_UI, "Runner app '" + c.expected +
                                         "' not found among repositories. No application will be started."}));
}

// The explicit runner name comes first, then the tests target by id, then the first repository.
// With target "1" and runner "team/web" the result is team/web. Target "9" matches no id and falls
// back to team/api without an error, whereas an explicit name that matches nothing fails. That
// name is compared with the full name, so "web" does not find team/web. With no repositories and
// no name at all, the message shows the runner as 'None'.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerChoice,
    ::testing::Values(RunnerCase{"tests_target_by_id", kTwoRepos, "2", std::nullopt, "team/web"},
                      RunnerCase{"unknown_target_gives_first", kTwoRepos, "9", std::nullopt, "team/api"},
                      RunnerCase{"no_target_gives_first", kTwoRepos, std::nullopt, std::nullopt, "team/api"},
                      RunnerCase{"explicit_runner_wins", kTwoRepos, "1", "team/web", "team/web"},
                      RunnerCase{"short_name_does_not_match", kTwoRepos, std::nullopt, "web", "web", true},
                      RunnerCase{"empty_runner_is_used", kTwoRepos, std::nullopt, "", "", true},
                      RunnerCase{"no_repositories", {}, std::nullopt, std::nullopt, "None", true}),
    [](const auto& info) { return info.param.name; });

// ---- spec content ----

TEST_F(WorkspaceResolution, CoreBuildsOneSpecPerRepositoryInOrder) {
  // The runner is repository 2 while the selection is 1 and 3. As the two sets do not overlap, a
  // mix-up of the runner flag and the selected flag cannot pass unnoticed.
  RirorerTask t = task({repo("1", "team/api"), repo("2", "team/web"), repo("3", "team/docs")}, "2");
  select(t, std::vector<std::string>{"1", "3"});
  // Gives the task one variable with a value, so that an environment file really is written and
  // its path reaches the specs. Without it the path would be absent.
  ScopedEnv var("RIRORER_TEST_CORE_VALUE", "value-1");
  name_env(t, {"RIRORER_TEST_CORE_VALUE"});
  // Records what the core hands to the folder callback, which is the short name: "team/api"
  // arrives as "api". The order also shows one question per repository, in task order.
  std::vector<std::string> asked;
  const GetLocalDirFn local_dir = [&](const std::string& name) {
    asked.push_back(name);
    return "/clones/" + name;
  };
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  // Leaves out the custom environment file, the explicit integrations and the runner name, so
  // repositories and runner must come from the task itself.
  const auto workspace = _resolve_task_workspace_spec(t, *paths_, local_dir, recorder_.fn());

  EXPECT_EQ(workspace.workdir(), workdir_);
  EXPECT_THAT(asked, ElementsAre("api", "web", "docs"));
  EXPECT_THAT(names_of(workspace), ElementsAre("team/api", "team/web", "team/docs"));
  EXPECT_THAT(dirs_of(workspace), ElementsAre("/clones/api", "/clones/web", "/clones/docs"));
  std::vector<bool> selected;
  for (const auto& repository : workspace.repositories()) {
    selected.push_back(repository->is_selected());
    // The log path and the environment file are shared by all repositories of a task; only the
    // local folder differs from one to the next.
    EXPECT_EQ(repository->application_log_path(), paths_->application_log_path);
    EXPECT_EQ(repository->env_file_path(), env_file());
  }
  EXPECT_THAT(selected, ElementsAre(true, false, true));
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/web");
  // Compares pointers: the runner has to be the very object in the list, not an equal copy.
  EXPECT_EQ(workspace.runner_repository_ptr(), workspace.repositories()[1]);

  // The spec carries the resolver it was given.
  workspace.repo_manager_resolver()("/clones/api", workspace.repositories()[0]->repo_integration(), nullptr);
  // An ASSERT, because the next two lines index the first element.
  ASSERT_EQ(recorder_.calls->size(), 1u);
  EXPECT_EQ((*recorder_.calls)[0].local_dir, "/clones/api");
  EXPECT_EQ((*recorder_.calls)[0].repo_name, "team/api");

  // Writing the environment file logs to the same logger, and its lines are tested on their own
  // below. The prefixes pick out the lines of the core; "Resolv" covers both "Resolving" and
  // "Resolved".
  std::vector<std::string> ui_lines;
  for (const auto& line : log.logged_lines())
    if (line.level == logging::DEBUG_UI && (line.message.starts_with("Resolv") || line.message.starts_with("Added spec") ||
                                     line.message.starts_with("Environment file path")))
      ui_lines.push_back(line.message);
  const std::string logs = paths_->application_log_path;
  // The environment file is settled before the first repository, and then each repository logs two
  // lines. The first of the two uses the short name and the second the full name.
  EXPECT_THAT(ui_lines,
              ElementsAre("Resolving TaskWorkspaceSpec for task task-1. Runner app: team/web, Repositories: "
                          "['team/api', 'team/web', 'team/docs']",
                          "Environment file path for TaskWorkspaceSpec: " + env_file(),
                          "Resolved CustomerRepositorySpec for repo api. Local dir: /clones/api, Application log "
                          "path: " + logs,
                          "Added spec for repo team/api. Is runner app: False",
                          "Resolved CustomerRepositorySpec for repo web. Local dir: /clones/web, Application log "
                          "path: " + logs,
                          "Added spec for repo team/web. Is runner app: True",
                          "Resolved CustomerRepositorySpec for repo docs. Local dir: /clones/docs, Application log "
                          "path: " + logs,
                          "Added spec for repo team/docs. Is runner app: False"));
}

TEST_F(WorkspaceResolution, ExplicitIntegrationsStillSelectThroughTheTasksOwnRepositories) {
  const GetLocalDirFn local_dir = [this](const std::string& name) { return dir(name); };
  // The integrations passed in below carry no ids, so "7" can be translated only through the
  // task's own list. It becomes team/web, and that name then marks the second integration as
  // selected.
  RirorerTask with_repos = task({repo("7", "team/web")});
  select(with_repos, std::vector<std::string>{"7"});
  auto workspace = _resolve_task_workspace_spec(with_repos, *paths_, local_dir, recorder_.fn(), std::nullopt,
                                           std::vector{repo(std::nullopt, "team/api"), repo(std::nullopt, "team/web")},
                                           "team/api");
  EXPECT_FALSE(workspace.repositories()[0]->is_selected());
  EXPECT_TRUE(workspace.repositories()[1]->is_selected());
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/api");

  // Without repositories on the task there is nothing to translate with. The entry "team/api"
  // stays as it is and matches the first integration directly by its full name.
  RirorerTask clean = task({});
  select(clean, std::vector<std::string>{"team/api"});
  workspace = _resolve_task_workspace_spec(clean, *paths_, local_dir, recorder_.fn(), std::nullopt,
                                      std::vector{repo(std::nullopt, "team/api"), repo(std::nullopt, "team/web")},
                                      "team/api");
  EXPECT_TRUE(workspace.repositories()[0]->is_selected());
  EXPECT_FALSE(workspace.repositories()[1]->is_selected());
  // This task names no variables and no custom file is given, so no environment file exists and
  // the spec carries an absent path instead of one that leads nowhere.
  EXPECT_EQ(workspace.repositories()[0]->env_file_path(), std::nullopt);
}

// ---- the platform resolver ----

TEST_F(WorkspaceResolution, PlatformResolverMakesOneFolderPerRepository) {
  // The folder for web exists with content before the resolver runs. It must be accepted as it is,
  // since emptying or recreating it would lose the file checked below.
  tmp_.write("work/web/keep.txt", "kept");
  // The last argument turns cloning on, which is what makes the worker the owner of both folders.
  // With false the same task gives folders owned by the operator, as the folder owner cases show.
  TaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(), true);

  const auto workspace = resolver.resolve(task({repo("1", "team/api"), repo("2", "org/group/web")}));

  // The folder is the last segment of the name, however deep the name is: "org/group/web" goes to
  // web.
  EXPECT_THAT(dirs_of(workspace), ElementsAre(dir("api"), dir("web")));
  EXPECT_THAT(owners_of(workspace), ElementsAre(FolderOwner::Worker, FolderOwner::Worker));
  EXPECT_TRUE(fs::is_directory(dir("api")));
  EXPECT_EQ(tmp_.read("work/web/keep.txt"), "kept");
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/api");
  // Exactly the two folders. The task names no variables, so not even an environment file may
  // appear.
  EXPECT_EQ(entries(), (std::set<std::string>{"api", "web"}));
  EXPECT_EQ(resolver.startup_strategy(), StartupAppStrategy::USING_DOCKER_COMPOSE);
}

struct NameFaultCase {
  std::string name;
  std::vector<RepositoryIntegration> repositories;
  // Only a part of the message is compared, enough to tell which rule refused the name.
  std::string message_part;
};

std::ostream& operator<<(std::ostream& os, const NameFaultCase& c) { return os << c.name; }

class NameFault : public WorkspaceResolution, public ::testing::WithParamInterface<NameFaultCase> {};

// A bad or shared short name stops the task before any file or folder is made.
TEST_P(NameFault, IsRejectedBeforeAnythingIsWritten) {
  RirorerTask t = task(GetParam().repositories);
  // The variable has a value on purpose. If the environment file were written before the names are
  // checked, it would be found in the work directory by the check below; with no variable to
  // write, a wrong order would go unseen.
  ScopedEnv var("RIRORER_TEST_NAME_FAULT", "value-2");
  name_env(t, {"RIRORER_TEST_NAME_FAULT"});
  TaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_SH_STARTUP_SCRIPT, std::nullopt,
                                     recorder_.fn(), true);

  EXPECT_THAT(error_of<core::InvalidValueError>([&] { resolver.resolve(t); }),
              ::testing::HasSubstr(GetParam().message_part));
  EXPECT_THAT(entries(), IsEmpty());
  EXPECT_FALSE(fs::exists(tmp_.path() / "x"));
}

// The last segment must be usable as a folder and unique within the task, so team-a/app and
// team-b/app clash over app. In dot_dot the fault is in the second repository, and api must still
// not be created. The lengths of 256 are one above the limit, which holds for the owner part too.
// The NUL case passes its length of 8, as the string would otherwise end at the NUL. The escape
// literal is split because "\x1b" followed by "a" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameFault,
    ::testing::Values(
        NameFaultCase{"dot_dot", {repo("1", "team/api"), repo("2", "team/..")}, "folder name '..'"},
        NameFaultCase{"dot", {repo("1", "team/.")}, "folder name '.'"},
        NameFaultCase{"bare_dot_dot", {repo("1", "..")}, "folder name '..'"},
        NameFaultCase{"trailing_slash", {repo("1", "team/")}, "has no repository name"},
        NameFaultCase{"empty", {repo("1", "")}, "has no repository name"},
        NameFaultCase{"absent", {repo("1", std::nullopt)}, "has no repository name"},
        NameFaultCase{"same_short_name",
                      {repo("1", "team-a/app"), repo("2", "team-b/app")},
                      "Repositories 'team-a/app' and 'team-b/app' would share the folder 'app'"},
        NameFaultCase{"same_full_name", {repo("1", "team/app"), repo("2", "team/app")}, "share the folder 'app'"},
        NameFaultCase{"line_break", {repo("1", "team/app\n[2026-01-01] - ERROR - forged")}, "control characters"},
        NameFaultCase{"nul", {repo("1", std::string("team/a\0b", 8))}, "control characters"},
        NameFaultCase{"escape_in_owner", {repo("1", "te\x1b" "am/app")}, "control characters"},
        NameFaultCase{"name_too_long", {repo("1", "team/" + std::string(256, 'x'))}, "longer than 255 bytes"},
        NameFaultCase{"owner_too_long", {repo("1", std::string(256, 'o') + "/app")}, "longer than 255 bytes"},
        // Names of the run's own entries in the work directory.
        NameFaultCase{"ssh_keys", {repo("1", "team/api"), repo("2", "team/.ssh")}, "the run's own"},
        NameFaultCase{"environment_file", {repo("1", "team/.env.pelverin")}, "the run's own"},
        NameFaultCase{"downloads", {repo("1", "team/downloads")}, "the run's own"},
        NameFaultCase{"application_logs", {repo("1", "team/application_logs")}, "the run's own"},
        NameFaultCase{"tool_folder", {repo("1", "team/pelverin")}, "the run's own"},
        NameFaultCase{"other_tool_folder", {repo("1", "team/.qv-rirorer")}, "the run's own"},
        NameFaultCase{"state_file", {repo("1", "team/.pelverin_state")}, "the run's own"},
        // The hidden siblings where the clone of another folder is made or removed.
        NameFaultCase{"clone_place", {repo("1", "team/api"), repo("2", "team/.api~cloning")},
                      "folder name '.api~cloning', which the worker keeps for making and removing the clone"},
        NameFaultCase{"removal_place", {repo("1", "team/..github~being-removed")}, "which the worker keeps"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkspaceResolution, FolderLinkedOutsideTheWorkdirIsRejected) {
  fs::create_directories(tmp_.path() / "x");
  // The link sits exactly where the repository folder belongs. By its text the path lies inside
  // the work directory, so the fault appears only when the link is followed. Creating the link
  // requires that the work directory already exists.
  fs::create_directory_symlink(tmp_.path() / "x", dir("api"));
  RirorerTask t = task({repo("1", "team/api")});
  ScopedEnv var("RIRORER_TEST_LINK", "value-3");
  name_env(t, {"RIRORER_TEST_LINK"});
  TaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(), true);

  EXPECT_THAT(error_of<core::InvalidValueError>([&] { resolver.resolve(t); }),
              ::testing::HasSubstr("lies outside the work directory"));
  // The named variable has a value, so the absence of the file shows that folders are checked
  // before the environment file is written.
  EXPECT_FALSE(fs::exists(env_file()));
}

TEST_F(WorkspaceResolution, TheLogFolderInsideTheWorkdirIsNoRepositoryFolder) {
  // Uses its own PathManager, with the log file inside the work directory. The reserved name here
  // is not a fixed one but follows from where this run keeps its log.
  auto paths = std::make_shared<PathManager>(workdir_, dir("rirorer-logs/run.log"));
  TaskWorkspaceSpecResolver resolver(paths, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(), true);
  EXPECT_THAT(error_of<core::InvalidValueError>([&] { resolver.resolve(task({repo("1", "team/rirorer-logs")})); }),
              ::testing::HasSubstr("would take the place of the run's own " + dir("rirorer-logs")));
  // The counterpart: "logs" is not the log folder of this run and resolves normally. The same
  // resolver is used again, so the earlier refusal has left nothing behind that blocks it.
  EXPECT_EQ(resolver.resolve(task({repo("1", "team/logs")})).runner_repository().local_dir(), dir("logs"));
}

// ---- the custom env file ----

struct EnvFileCase {
  std::string name;
  std::string content;
  EnvVars expected;
};

std::ostream& operator<<(std::ostream& os, const EnvFileCase& c) { return os << c.name; }

class EnvFileParsing : public ::testing::TestWithParam<EnvFileCase> {};

// Parses the content from a real file, as the parser takes a path. No PathManager is needed, so
// the test has its own temporary folder instead of the workspace fixture.
TEST_P(EnvFileParsing, ReadsEntriesInFileOrder) {
  TempDir dir;
  const auto path = dir.write("custom.env", GetParam().content).string();
  EXPECT_EQ(_load_env_file(path), GetParam().expected);
}

// A line is split at its first equals sign, so URL=a=b==c keeps a=b==c. Blanks are trimmed outside
// the quotes but stay inside. Double quotes are taken off before single ones: '"q"' keeps its
// double quotes, while "'q'" loses both kinds. Each end is handled by itself, so a lone opening or
// closing quote goes too. A repeated name takes the later value at its first position: A=1, B=2,
// A=3 gives A=3, B=2. The word export and a trailing # are plain text, not syntax.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvFileParsing,
    ::testing::Values(
        EnvFileCase{"comments_and_blanks", "\n# comment\n   # indented\n  \t \n", {}},
        EnvFileCase{"no_equals_or_no_name_skipped", "JUSTTEXT\n=value\n  = x\nA=1\n", {{"A", "1"}}},
        EnvFileCase{"further_equals_kept", "URL=a=b==c\n", {{"URL", "a=b==c"}}},
        EnvFileCase{"blanks_around_name_and_equals", "  NAME  =  the value  \n", {{"NAME", "the value"}}},
        EnvFileCase{"double_and_single_quotes", "A=\"x y\"\nB='z'\n", {{"A", "x y"}, {"B", "z"}}},
        EnvFileCase{"single_outside_double_inside", "C='\"q\"'\n", {{"C", "\"q\""}}},
        EnvFileCase{"double_outside_single_inside", "D=\"'q'\"\n", {{"D", "q"}}},
        EnvFileCase{"unbalanced_quote_removed", "E=\"open\nF=close'\n", {{"E", "open"}, {"F", "close"}}},
        EnvFileCase{"inner_quotes_and_blanks_stay", "G=\" a 'b' \"\nH=it's\n", {{"G", " a 'b' "}, {"H", "it's"}}},
        EnvFileCase{"empty_value_kept", "EMPTY=\n", {{"EMPTY", ""}}},
        EnvFileCase{"repeat_keeps_first_position", "A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},
        EnvFileCase{"line_ends_lf_crlf_cr", "A=1\r\nB=2\rC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        EnvFileCase{"export_and_hash_are_text", "export X=1 # note\n", {{"export X", "1 # note"}}}),
    [](const auto& info) { return info.param.name; });

// An unreadable custom file must not stop a task: the loader warns and returns an empty result.
// The two calls cover a path that does not exist and one that is a directory, each with its own
// errno text.
TEST(EnvFileFailures, UnreadableFileWarnsAndGivesNothing) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.env").string();
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  EXPECT_THAT(_load_env_file(missing), IsEmpty());
  EXPECT_THAT(_load_env_file(dir.str()), IsEmpty());

  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::WARN_UI, "Failed to load custom env file " + missing +
                                                      ": [Errno 2] No such file or directory: '" + missing + "'"},
                          LoggedLine{logging::WARN_UI, "Failed to load custom env file " + dir.str() +
                                                      ": [Errno 21] Is a directory: '" + dir.str() + "'"}));
}

// The bytes 0xFF and 0xFE cannot occur in UTF-8. Unlike a file that cannot be read, one with
// undecodable content raises an error, so a task does not run with half-understood values.
TEST(EnvFileFailures, ContentThatIsNotUtf8IsAnError) {
  TempDir dir;
  const auto path = dir.write("bad.env", "A=\xff\xfe\n").string();
  EXPECT_THROW(_load_env_file(path), core::DecodeError);
}

// ---- merging into .env.pelverin ----

struct MergeCase {
  std::string name;
  std::optional<std::string> custom_file;  // content; absent: no custom file
  // Two levels of absence: the outer one is a task without a list of names, the inner one an entry
  // in the list that has no name.
  std::optional<std::vector<std::optional<std::string>>> task_names;
  // A variable that a case needs unset is listed with an absent value, so the outcome does not
  // depend on the environment the tests happen to run in.
  std::map<std::string, std::optional<std::string>> host;  // absent value: unset
  std::optional<std::string> expected_file;                // absent: no file written
};

std::ostream& operator<<(std::ostream& os, const MergeCase& c) { return os << c.name; }

class EnvMerge : public WorkspaceResolution, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(EnvMerge, HostWinsUnlessUnsetOrEmpty) {
  const auto& c = GetParam();
  // The guards have to live until the end of the test, because the variables are read when the
  // file is made. Holding them by pointer means that growing the vector neither copies nor moves
  // them.
  std::vector<std::unique_ptr<ScopedEnv>> host;
  for (const auto& [name, value] : c.host)
    host.push_back(std::make_unique<ScopedEnv>(name, value ? value->c_str() : nullptr));
  RirorerTask t = task({});
  if (c.task_names) name_env(t, *c.task_names);
  // The custom file is written beside the work directory, so it cannot be confused with the
  // generated file checked below.
  std::optional<std::string> custom;
  if (c.custom_file) custom = tmp_.write("custom.env", *c.custom_file).string();
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  const auto path = _create_env_file_path(t, *paths_, custom);

  // The returned path and the disk must agree: an absent path means that no file was made, not
  // even an empty one.
  if (!c.expected_file) {
    EXPECT_EQ(path, std::nullopt);
    EXPECT_FALSE(fs::exists(env_file()));
  } else {
    // An ASSERT, since the path is dereferenced further down.
    ASSERT_EQ(path, env_file());
    EXPECT_EQ(tmp_.read("work/.env.pelverin"), *c.expected_file);
    // Owner read and write only, because the file holds the values in plain text.
    EXPECT_EQ(mode_of(*path), 0600u);
  }
  // Every value in these cases holds "secret"; none may reach the log.
  for (const auto& line : log.logged_lines()) EXPECT_THAT(line.message, ::testing::Not(::testing::HasSubstr("secret")));
}

// Entries of the custom file come first, then host names in task order, so M5 is written before
// M4. A host value replaces the file's value in place: M1 stays on the first line. An unset or
// empty host variable leaves the file's value alone, yet an empty value from the file itself is
// written as "EMPTY=". Line breaks are removed from host values, "secret\r\nline2\n" becoming
// secretline2, since a break would start a second entry in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvMerge,
    ::testing::Values(
        MergeCase{"custom_file_only", "A=secret-a\nB=secret-b\n", std::nullopt, {}, "A=secret-a\nB=secret-b\n"},
        MergeCase{"host_wins_and_keeps_position",
                  "RIRORER_TEST_M1=secret-file\nB=secret-b\n",
                  std::vector<std::optional<std::string>>{"RIRORER_TEST_M1"},
                  {{"RIRORER_TEST_M1", "secret-host"}},
                  "RIRORER_TEST_M1=secret-host\nB=secret-b\n"},
        MergeCase{"unset_host_keeps_file_value", "RIRORER_TEST_M2=secret-file\n",
                  std::vector<std::optional<std::string>>{"RIRORER_TEST_M2"},
                  {{"RIRORER_TEST_M2", std::nullopt}}, "RIRORER_TEST_M2=secret-file\n"},
        MergeCase{"empty_host_keeps_file_value", "RIRORER_TEST_M3=secret-file\n",
                  std::vector<std::optional<std::string>>{"RIRORER_TEST_M3"},
                  {{"RIRORER_TEST_M3", ""}}, "RIRORER_TEST_M3=secret-file\n"},
        MergeCase{"host_names_in_task_order", std::nullopt,
                  std::vector<std::optional<std::string>>{"RIRORER_TEST_M5", "RIRORER_TEST_M4"},
                  {{"RIRORER_TEST_M4", "secret-4"}, {"RIRORER_TEST_M5", "secret-5"}},
                  "RIRORER_TEST_M5=secret-5\nRIRORER_TEST_M4=secret-4\n"},
        MergeCase{"nameless_entries_skipped", std::nullopt,
                  std::vector<std::optional<std::string>>{std::nullopt, "", "RIRORER_TEST_M6"},
                  {{"RIRORER_TEST_M6", "secret-6"}}, "RIRORER_TEST_M6=secret-6\n"},
        MergeCase{"line_breaks_removed", std::nullopt, std::vector<std::optional<std::string>>{"RIRORER_TEST_M7"},
                  {{"RIRORER_TEST_M7", "secret\r\nline2\n"}}, "RIRORER_TEST_M7=secretline2\n"},
        MergeCase{"empty_custom_value_written", "EMPTY=\n", std::nullopt, {}, "EMPTY=\n"},
        MergeCase{"nothing_to_write", "# only a comment\n\n", std::vector<std::optional<std::string>>{}, {},
                  std::nullopt},
        MergeCase{"missing_host_variable_only", std::nullopt,
                  std::vector<std::optional<std::string>>{"RIRORER_TEST_M8"}, {{"RIRORER_TEST_M8", std::nullopt}},
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The worker's own credentials never reach the customer's application, even
// when the task names their variables: by value (a registered secret under
// any name) and by name (a variable the worker reads its tokens from, whatever
// its value: a token the worker was started without is one all the same).
TEST_F(WorkspaceResolution, EnvFileSkipsTheWorkersOwnSecrets) {
  // Only this value is registered. RIRORER_TEST_HOLDING contains it after "Bearer ", so the test
  // by value must search within the text and not just compare for equality. The two tokens below
  // have unregistered values and can be caught by their names alone.
  utils::register_secret("worker-secret-4d2c");
  ScopedEnv own("RIRORER_TEST_OWN_TOKEN", "worker-secret-4d2c");
  ScopedEnv holding("RIRORER_TEST_HOLDING", "Bearer worker-secret-4d2c");
  ScopedEnv github("GITHUB_TOKEN", "ghp-not-registered-51ae");
  ScopedEnv platform("QUORVELTA_AUTH_TOKEN", "suite-not-registered-51ae");
  ScopedEnv app("RIRORER_TEST_APP", "app-value");
  RirorerTask t = task({});
  name_env(t, {"RIRORER_TEST_OWN_TOKEN", "RIRORER_TEST_HOLDING", "GITHUB_TOKEN", "QUORVELTA_AUTH_TOKEN",
               "RIRORER_TEST_APP"});
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  ASSERT_EQ(_create_env_file_path(t, *paths_), env_file());
  // The harmless variable stands last in the list and is still written, so leaving out the others
  // neither ends the loop nor fails the task.
  EXPECT_EQ(tmp_.read("work/.env.pelverin"), "RIRORER_TEST_APP=app-value\n");
  // The reasons are worded differently for a match by value and a match by name. Both messages
  // give the variable name and leave out what it holds.
  EXPECT_TRUE(log.contains("Environment variable RIRORER_TEST_OWN_TOKEN holds one of the worker's own secrets; not "
                           "copied to .env.pelverin"));
  for (const char* name : {"GITHUB_TOKEN", "QUORVELTA_AUTH_TOKEN"})
    EXPECT_TRUE(log.contains(std::string("Environment variable ") + name +
                             " is one of the worker's own credentials; not copied to .env.pelverin"))
        << name;
}

TEST_F(WorkspaceResolution, EnvFileLogsNamesCountsAndPathsOnly) {
  ScopedEnv set("RIRORER_TEST_L1", "secret-value");
  // Explicitly unset, so that the warning about a variable not found on the host is certain to
  // appear.
  ScopedEnv unset("RIRORER_TEST_L2", nullptr);
  RirorerTask t = task({});
  name_env(t, {"RIRORER_TEST_L1", "RIRORER_TEST_L2"});
  // A custom file that cannot be loaded is part of the sequence on purpose: the merge goes on and
  // still writes the host variable.
  const std::string missing = (tmp_.path() / "missing.env").string();
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  EXPECT_EQ(_create_env_file_path(t, *paths_, missing), env_file());

  // The full list in its exact order, so an additional line fails the test too. The value of the
  // one variable is in none of them. The file load counts 0 variables and the final line counts 1,
  // which comes from the host.
  EXPECT_THAT(
      log.logged_lines(),
      ElementsAre(LoggedLine{logging::DEBUG_UI, "Loading env file: " + missing},
                  LoggedLine{logging::WARN_UI, "Failed to load custom env file " + missing +
                                              ": [Errno 2] No such file or directory: '" + missing + "'"},
                  LoggedLine{logging::DEBUG_UI, "Loaded 0 variables from env file: " + missing},
                  LoggedLine{logging::DEBUG_UI, "Adding task env vars from host: ['RIRORER_TEST_L1', 'RIRORER_TEST_L2']"},
                  LoggedLine{logging::DEBUG, "Added environment variable RIRORER_TEST_L1 from host to .env.pelverin"},
                  LoggedLine{logging::WARN_UI, "Environment variable RIRORER_TEST_L2 not found on host machine"},
                  LoggedLine{logging::DEBUG_UI, "Created environment file with 1 variables at " + env_file()}));
}

TEST_F(WorkspaceResolution, EnvFileWithoutSources) {
  RirorerTask t = task({});
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  // An empty path is treated like no path at all. It logs the same line as the second call, which
  // leaves the argument out, and no attempt to open a file is logged.
  EXPECT_EQ(_create_env_file_path(t, *paths_, ""), std::nullopt);
  // The list now exists but has no usable name. That is reported with a different line from the
  // one for a task without a list.
  name_env(t, {std::nullopt, ""});
  EXPECT_EQ(_create_env_file_path(t, *paths_), std::nullopt);

  const rirorer::testing::LoggedLine nothing{logging::DEBUG_UI, "No environment variables to write, skipping .env.pelverin creation"};
  // Two calls with three lines each, differing only in the middle one.
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "No custom env file provided"},
                          LoggedLine{logging::DEBUG_UI, "Task has no environment_variable_names"},
                          nothing,
                          LoggedLine{logging::DEBUG_UI, "No custom env file provided"},
                          LoggedLine{logging::DEBUG_UI, "Task has no environment variable names to add"},
                          nothing));
}

TEST_F(WorkspaceResolution, EnvFileOfAnEarlierTaskIsNarrowedAndRewrittenOrLeft) {
  tmp_.write("work/.env.pelverin", "OLD=1\n");
  // Widens the old file on purpose. A mode passed when opening applies only to a file that is
  // newly created, so writing over this one without further steps would leave it at 0644 with the
  // new values inside.
  fs::permissions(env_file(), fs::perms(0644));
  ScopedEnv var("RIRORER_TEST_R1", "secret-r");
  RirorerTask t = task({});
  name_env(t, {"RIRORER_TEST_R1"});

  EXPECT_EQ(_create_env_file_path(t, *paths_), env_file());
  // The old content is gone completely: the file is written anew and the entry OLD is not merged
  // in.
  EXPECT_EQ(tmp_.read("work/.env.pelverin"), "RIRORER_TEST_R1=secret-r\n");
  EXPECT_EQ(mode_of(env_file()), 0600u);

  // A later task with nothing to write gets no file, and the old one stays.
  EXPECT_EQ(_create_env_file_path(task({}), *paths_), std::nullopt);
  // The old file is neither removed nor emptied, so its presence says nothing about the current
  // task. What counts is the returned path, which is absent here.
  EXPECT_EQ(tmp_.read("work/.env.pelverin"), "RIRORER_TEST_R1=secret-r\n");
}

TEST_F(WorkspaceResolution, EnvFileIsNeverWrittenThroughALink) {
  const std::string elsewhere = tmp_.write("elsewhere.txt", "operator's file\n").string();
  // The link can only be created in an existing folder.
  fs::create_directories(workdir_);
  // Points the path of the environment file at a file elsewhere. Opening the path in the ordinary
  // way would follow the link, overwrite that file and put the values there.
  fs::create_symlink(elsewhere, env_file());
  ScopedEnv var("RIRORER_TEST_L1", "secret-l");
  RirorerTask t = task({});
  name_env(t, {"RIRORER_TEST_L1"});

  EXPECT_EQ(_create_env_file_path(t, *paths_), env_file());
  EXPECT_EQ(tmp_.read("elsewhere.txt"), "operator's file\n");
  // The link itself must have been replaced by a regular file. The unchanged target above would
  // not show this by itself, as a refused write would leave it unchanged as well.
  EXPECT_FALSE(fs::is_symlink(env_file()));
  EXPECT_EQ(tmp_.read("work/.env.pelverin"), "RIRORER_TEST_L1=secret-l\n");
  EXPECT_EQ(mode_of(env_file()), 0600u);
}

// ---- the mock resolver ----

struct MockLookupCase {
  std::string name;
  std::string repo_name;
  std::optional<std::string> expected;  // absent: not found
};

std::ostream& operator<<(std::ostream& os, const MockLookupCase& c) { return os << c.name; }

class MockLookup : public WorkspaceResolution, public ::testing::WithParamInterface<MockLookupCase> {};

// The project paths are a list of pairs and not a map, so a name may occur twice. The first entry
// counts: api resolves to /p/api-1 and the second pair is never reached.
TEST_P(MockLookup, FirstExactShortNameWins) {
  MockTaskWorkspaceSpecResolver resolver(paths_,
                                         {{"api", "/p/api-1"}, {"api", "/p/api-2"}, {"team/web", "/p/web"},
                                          {"Docs", "/p/docs"}},
                                         StartupAppStrategy::USING_DOCKER_COMPOSE, recorder_.fn());
  if (GetParam().expected) {
    EXPECT_EQ(resolver.mock_project_path(GetParam().repo_name), *GetParam().expected);
  } else {
    EXPECT_EQ(error_of<core::InvalidValueError>([&] { resolver.mock_project_path(GetParam().repo_name); }),
              "Repository '" + GetParam().repo_name + "' not found in project paths");
  }
}

// The lookup compares whole keys and respects letter case. The key "team/web" is not shortened to
// web, so looking for web fails, and "docs" does not find "Docs".
INSTANTIATE_TEST_SUITE_P(Cases, MockLookup,
                         ::testing::Values(MockLookupCase{"first_of_two", "api", "/p/api-1"},
                                           MockLookupCase{"full_name_key_never_matches", "web", std::nullopt},
                                           MockLookupCase{"letter_case_counts", "docs", std::nullopt},
                                           MockLookupCase{"exact_key", "Docs", "/p/docs"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WorkspaceResolution, MockResolverUsesProjectPathsAndItsOwnManagers) {
  // The paths are listed in the opposite order to the repositories of the task. The result has to
  // follow the task, with /p/api first.
  MockTaskWorkspaceSpecResolver resolver(paths_, {{"web", "/p/web"}, {"api", "/p/api"}},
                                         StartupAppStrategy::USING_SH_STARTUP_SCRIPT, recorder_.fn());

  const auto workspace = resolver.resolve(task({repo("1", "team/api"), repo("2", "team/web")}, "2"));

  EXPECT_THAT(dirs_of(workspace), ElementsAre("/p/api", "/p/web"));
  // The folders were there before the run and belong to the operator, so no run may treat them as
  // its own clones.
  EXPECT_THAT(owners_of(workspace), ElementsAre(FolderOwner::Operator, FolderOwner::Operator));
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/web");
  EXPECT_EQ(resolver.custom_env_file_path(), std::nullopt);
  EXPECT_THAT(entries(), IsEmpty());  // no folder is made under the work directory
  workspace.repo_manager_resolver()("/p/api", workspace.repositories()[0]->repo_integration(), nullptr);
  // The call landed in the recorder given to the constructor, so the spec carries that resolver
  // and not a default one.
  EXPECT_EQ(recorder_.calls->size(), 1u);

  // With no project paths the first repository already fails. The message names the short name
  // api, because that is what the lookup receives for team/api.
  MockTaskWorkspaceSpecResolver empty(paths_, {}, StartupAppStrategy::USING_SH_STARTUP_SCRIPT, recorder_.fn());
  EXPECT_EQ(error_of<core::InvalidValueError>([&] { empty.resolve(task({repo("1", "team/api")})); }),
            "Repository 'api' not found in project paths");
}

// ---- the self-hosted resolver ----

// Hands out the integration prepared for each clone folder and records the calls.
class FakeInspector : public CloneInspector {
 public:
  struct Call {
    std::string clone_path;
    std::optional<std::string> token;
    GitRemoteStrategy strategy;
    // Compares all three members, which lets ElementsAre check folder, token and strategy in one
    // go.
    bool operator==(const Call&) const = default;
  };

  RepositoryIntegration derive_integration(const std::string& clone_path, const std::optional<std::string>& token,
                                           GitRemoteStrategy strategy) override {
    // Recorded before the failure test, so a folder whose inspection throws is in the list too.
    // The error cases rely on this to show where the resolver stopped.
    calls.push_back({clone_path, token, strategy});
    if (failing.contains(clone_path)) throw core::InvalidValueError("cannot inspect " + clone_path);
    // A folder without a prepared name makes at() throw std::out_of_range. A resolver that
    // inspects a clone the test did not plan for therefore fails the test and does not go on with
    // an empty name.
    RepositoryIntegration integration = repo(std::nullopt, repo_names.at(clone_path), "main");
    // The token and the strategy go back into the integration as they came in.
    integration.personal_access_token = token;
    integration.git_remote_strategy = strategy;
    return integration;
  }

  std::map<std::string, std::string> repo_names;  // clone folder -> full name
  std::set<std::string> failing;
  std::vector<Call> calls;
};


// Reduces the recorded calls to their folders, in call order, for tests that do not care about
// token and strategy.
std::vector<std::string> inspected(const FakeInspector& inspector) {
  std::vector<std::string> paths;
  for (const auto& call : inspector.calls) paths.push_back(call.clone_path);
  return paths;
}

// Its settings exist but the list of repositories is empty. That is what sends the self-hosted
// resolver to the local clones instead of the repositories named by a task.
const RirorerTask kCleanTask = task({});

struct SelfHostedErrorCase {
  std::string name;
  std::vector<std::string> project_paths;
  std::map<std::string, std::string> clones;  // folder -> full name
  std::set<std::string> failing;
  // Keyed by short repository name; a full name is refused as unknown.
  std::map<std::string, std::string> overrides;
  std::optional<std::string> runner_repo;
  std::string message;
  // The clones that were inspected up to the failure, the failing one included, in order.
  std::vector<std::string> inspected;
};

std::ostream& operator<<(std::ostream& os, const SelfHostedErrorCase& c) { return os << c.name; }

class SelfHostedError : public WorkspaceResolution, public ::testing::WithParamInterface<SelfHostedErrorCase> {};

// Each failure comes at its place in the order: clone folders, then per
// clone its inspection and duplicate test, then the overrides, then the runner.
TEST_P(SelfHostedError, ReportsTheFirstFaultWithItsMessage) {
  const auto& c = GetParam();
  auto inspector = std::make_shared<FakeInspector>();
  inspector->repo_names = c.clones;
  inspector->failing = c.failing;
  // The options not listed here keep their defaults. An empty list of project paths makes the
  // resolver look at the work directory itself, which is no clone in this fixture.
  SelfHostedTaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
                                               recorder_.fn(),
                                               {.project_paths = c.project_paths,
                                                .runner_repo = c.runner_repo,
                                                .base_branch_overrides = c.overrides,
                                                .clone_inspector = inspector});

  EXPECT_EQ(error_of<core::InvalidValueError>([&] { resolver.resolve(kCleanTask); }), c.message);
  EXPECT_EQ(inspected(*inspector), c.inspected);
  // A refused task leaves no folder or file behind in the work directory.
  EXPECT_THAT(entries(), IsEmpty());
}

// As a map this is sorted with /c/api first, while the cases pass /c/web first. A result in the
// order web, api can therefore come only from the project paths.
const std::map<std::string, std::string> kWebApi = {{"/c/web", "team/web"}, {"/c/api", "team/api"}};

// Several cases hold two faults to pin the order. Two clones named app are reported before the
// unknown override x, and override x before runner zzz. The runner choice team-a/app does not
// settle a shared short name. Giving one folder twice inspects it twice and then counts as a
// duplicate. After /c/bad fails, /c/api is not inspected. Messages about overrides sort their
// names, giving ['api', 'web'], while those about the runner keep the clone order ['web', 'api'].
INSTANTIATE_TEST_SUITE_P(
    Cases, SelfHostedError,
    ::testing::Values(
        SelfHostedErrorCase{"workdir_not_a_clone", {}, {}, {}, {}, std::nullopt,
                            "No --project-path given and the workdir is not a git clone. Pass --project-path "
                            "<clone-dir> (Phase 1 supports a single repo).",
                            {}},
        SelfHostedErrorCase{"inspection_failure_stops",
                            {"/c/web", "/c/bad", "/c/api"}, kWebApi, {"/c/bad"}, {}, std::nullopt,
                            "cannot inspect /c/bad", {"/c/web", "/c/bad"}},
        SelfHostedErrorCase{"same_folder_twice", {"/c/app", "/c/app"}, {{"/c/app", "team/app"}}, {}, {},
                            std::nullopt,
                            "Two clones resolve to the same repo name 'app': '/c/app' and '/c/app'. Rename one "
                            "clone directory or pass distinct repos.",
                            {"/c/app", "/c/app"}},
        SelfHostedErrorCase{"same_short_name_despite_runner_choice", {"/c/a", "/c/b"},
                            {{"/c/a", "team-a/app"}, {"/c/b", "team-b/app"}}, {}, {}, "team-a/app",
                            "Two clones resolve to the same repo name 'app': '/c/a' and '/c/b'. Rename one clone "
                            "directory or pass distinct repos.",
                            {"/c/a", "/c/b"}},
        SelfHostedErrorCase{"duplicate_before_override", {"/c/a", "/c/b"},
                            {{"/c/a", "team-a/app"}, {"/c/b", "team-b/app"}}, {}, {{"x", "dev"}}, std::nullopt,
                            "Two clones resolve to the same repo name 'app': '/c/a' and '/c/b'. Rename one clone "
                            "directory or pass distinct repos.",
                            {"/c/a", "/c/b"}},
        SelfHostedErrorCase{"unknown_overrides_sorted", {"/c/web", "/c/api"}, kWebApi, {},
                            {{"x", "1"}, {"a", "2"}}, "api",
                            "--base-branch override(s) for unknown repo(s) ['a', 'x']; valid repos: ['api', 'web']",
                            {"/c/web", "/c/api"}},
        SelfHostedErrorCase{"override_by_full_name", {"/c/app"}, {{"/c/app", "team/app"}}, {},
                            {{"team/app", "dev"}}, std::nullopt,
                            "--base-branch override(s) for unknown repo(s) ['team/app']; valid repos: ['app']",
                            {"/c/app"}},
        SelfHostedErrorCase{"override_before_runner", {"/c/web", "/c/api"}, kWebApi, {}, {{"x", "1"}}, "zzz",
                            "--base-branch override(s) for unknown repo(s) ['x']; valid repos: ['api', 'web']",
                            {"/c/web", "/c/api"}},
        SelfHostedErrorCase{"runner_not_found", {"/c/web", "/c/api"}, kWebApi, {}, {}, "team/zzz",
                            "--runner-repo 'team/zzz' not found among clones: ['web', 'api']",
                            {"/c/web", "/c/api"}},
        SelfHostedErrorCase{"multiple_without_runner", {"/c/web", "/c/api"}, kWebApi, {}, {}, std::nullopt,
                            "Multiple repos found (['web', 'api']); pass --runner-repo to designate the runner app.",
                            {"/c/web", "/c/api"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkspaceResolution, SelfHostedCleanTaskUsesTheClonesInOrder) {
  auto inspector = std::make_shared<FakeInspector>();
  inspector->repo_names = kWebApi;
  // The override for api replaces its branch. The one for web is empty and changes nothing, but
  // its key is still a valid repository name. The runner is the second clone, so the result cannot
  // come from a fallback to the first.
  SelfHostedTaskWorkspaceSpecResolver resolver(
      paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(),
      {.project_paths = std::vector<std::string>{"/c/web", "/c/api"},
       .git_token = "tok-1",
       .git_remote_strategy = GitRemoteStrategy::PAT,
       .runner_repo = "api",
       .base_branch_overrides = std::map<std::string, std::string>{{"api", "develop"}, {"web", ""}},
       .clone_inspector = inspector});
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  const auto workspace = resolver.resolve(kCleanTask);

  EXPECT_THAT(names_of(workspace), ElementsAre("team/web", "team/api"));
  EXPECT_THAT(dirs_of(workspace), ElementsAre("/c/web", "/c/api"));
  // The empty override must leave the inspected branch "main" in place and not blank it out.
  EXPECT_EQ(workspace.repositories()[0]->repo_integration().main_branch, "main");
  EXPECT_EQ(workspace.repositories()[1]->repo_integration().main_branch, "develop");
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/api");
  // Each clone is inspected once, with the token and the strategy from the options passed on
  // unchanged.
  EXPECT_THAT(inspector->calls, ElementsAre(FakeInspector::Call{"/c/web", "tok-1", GitRemoteStrategy::PAT},
                                            FakeInspector::Call{"/c/api", "tok-1", GitRemoteStrategy::PAT}));
  // The clones are used where they are, so no folders for web or api are made in the work
  // directory.
  EXPECT_THAT(entries(), IsEmpty());
  ASSERT_FALSE(log.logged_lines().empty());
  EXPECT_EQ(log.logged_lines()[0],
            (LoggedLine{logging::DEBUG_UI, "Self-hosted clean task (no repositories); deriving repos from local clones."}));
  // The token goes to the inspector and into the integration, but must not be in any line that the
  // resolver writes.
  for (const auto& line : log.logged_lines()) EXPECT_THAT(line.message, ::testing::Not(::testing::HasSubstr("tok-1")));

  // Every resolution inspects the clones again.
  resolver.resolve(kCleanTask);
  // Two clones times two resolutions. A kept result would leave the count at 2 and would miss a
  // change made to a clone between tasks.
  EXPECT_EQ(inspector->calls.size(), 4u);
}

// The operator's clones get the managers whose tokens are the worker's; the
// repositories a task names keep the task's resolver (their own tokens).
TEST_F(WorkspaceResolution, SelfHostedCleanTaskGetsTheClonesOwnManagers) {
  auto inspector = std::make_shared<FakeInspector>();
  inspector->repo_names = {{"/c/api", "team/api"}};
  // A second recorder, separate from recorder_. Which of the two counts a call tells which manager
  // resolver the spec carries.
  const RecordingRepoManagerResolver clones;
  SelfHostedTaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
                                               recorder_.fn(),
                                               {.project_paths = std::vector<std::string>{"/c/api"},
                                                .clone_inspector = inspector,
                                                .clone_repo_manager_resolver = clones.fn()});

  const auto clean = resolver.resolve(kCleanTask);
  clean.repo_manager_resolver()("/c/api", clean.repositories()[0]->repo_integration(), nullptr);
  EXPECT_EQ(clones.calls->size(), 1u);
  EXPECT_THAT(*recorder_.calls, IsEmpty());

  // The same resolver object now gets a task with a repository of its own. The choice is made anew
  // for each task, so the count of the clones' recorder must stay at 1.
  const auto named = resolver.resolve(task({repo("1", "team/web")}));
  named.repo_manager_resolver()(dir("web"), named.repositories()[0]->repo_integration(), nullptr);
  EXPECT_EQ(recorder_.calls->size(), 1u);
  EXPECT_EQ(clones.calls->size(), 1u);
}

struct RunnerRepoCase {
  std::string name;
  std::vector<std::string> project_paths;
  std::map<std::string, std::string> clones;
  std::optional<std::string> runner_repo;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const RunnerRepoCase& c) { return os << c.name; }

class RunnerRepo : public WorkspaceResolution, public ::testing::WithParamInterface<RunnerRepoCase> {};

// Looks only at the runner that comes out of a clean task; the failures of the same choice are
// covered by the error cases above.
TEST_P(RunnerRepo, MatchesByFullOrShortName) {
  const auto& c = GetParam();
  auto inspector = std::make_shared<FakeInspector>();
  inspector->repo_names = c.clones;
  SelfHostedTaskWorkspaceSpecResolver resolver(
      paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(),
      {.project_paths = c.project_paths, .runner_repo = c.runner_repo, .clone_inspector = inspector});
  EXPECT_EQ(resolver.resolve(kCleanTask).runner_repository().repo_name(), c.expected);
}

// A short name is enough, and a full name with another owner still matches by its last segment:
// "other/app" finds team/app. In the cases with two clones, app is placed once second and once
// first, so neither position explains the result. With a single clone no choice is needed, and an
// empty choice counts as none, unlike the empty runner name given to the core.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerRepo,
    ::testing::Values(
        RunnerRepoCase{"other_owner_same_short_name", {"/c/app"}, {{"/c/app", "team/app"}}, "other/app", "team/app"},
        RunnerRepoCase{"short_name", {"/c/web", "/c/app"}, {{"/c/web", "team/web"}, {"/c/app", "team/app"}}, "app",
                       "team/app"},
        RunnerRepoCase{"full_name", {"/c/web", "/c/app"}, {{"/c/web", "team/web"}, {"/c/app", "team/app"}},
                       "team/app", "team/app"},
        RunnerRepoCase{"nested_full_name", {"/c/app", "/c/web"},
                       {{"/c/app", "group/sub/app"}, {"/c/web", "team/web"}}, "group/sub/app", "group/sub/app"},
        RunnerRepoCase{"single_clone_without_choice", {"/c/app"}, {{"/c/app", "team/app"}}, std::nullopt,
                       "team/app"},
        RunnerRepoCase{"empty_choice_is_no_choice", {"/c/app"}, {{"/c/app", "team/app"}}, "", "team/app"}),
    [](const auto& info) { return info.param.name; });

// Whose a task's folder is: the worker's only where the run clones into it.
struct FolderOwnerCase {
  std::string name;
  bool self_hosted;                        // else the platform resolver
  std::vector<RepositoryIntegration> named;  // the task's repositories
  // Reaches the platform resolver as its last constructor argument and the self-hosted one as an
  // option.
  bool clone_repository;
  FolderOwner owner;
};

std::ostream& operator<<(std::ostream& os, const FolderOwnerCase& c) { return os << c.name; }

class FolderOwnerOfATask : public WorkspaceResolution, public ::testing::WithParamInterface<FolderOwnerCase> {};

TEST_P(FolderOwnerOfATask, IsTheWorkersOnlyWhereTheRunClones) {
  const FolderOwnerCase& c = GetParam();
  auto inspector = std::make_shared<FakeInspector>();
  // Prepared for all cases, though only the self-hosted task that names no repository comes to use
  // it.
  inspector->repo_names = {{"/c/app", "team/app"}};
  // Held by the base type, so that both kinds go through the same resolve call below and the
  // self-hosted variant is reached by virtual dispatch.
  std::unique_ptr<TaskWorkspaceSpecResolver> resolver;
  if (c.self_hosted)
    resolver = std::make_unique<SelfHostedTaskWorkspaceSpecResolver>(
        paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(),
        SelfHostedOptions{.project_paths = std::vector<std::string>{"/c/app"},
                          .clone_inspector = inspector,
                          .clone_repository = c.clone_repository});
  else
    resolver = std::make_unique<TaskWorkspaceSpecResolver>(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE,
                                                           std::nullopt, recorder_.fn(), c.clone_repository);

  const auto workspace = resolver->resolve(task(c.named));

  // Matching against a single element also checks that the task has exactly one repository.
  EXPECT_THAT(owners_of(workspace), ElementsAre(c.owner));
  // A named repository gets a folder under the work directory with either resolver; without one,
  // the operator's checkout is used in place.
  EXPECT_THAT(dirs_of(workspace), ElementsAre(c.named.empty() ? "/c/app" : dir("app")));
}

// For a named repository the cloning option decides: on gives Worker, off gives Operator. The last
// case has cloning on as well, yet its folder is the operator's checkout, so Operator is right
// despite the option.
INSTANTIATE_TEST_SUITE_P(
    Roads, FolderOwnerOfATask,
    ::testing::Values(
        FolderOwnerCase{"PlatformTaskCloned", false, {repo("1", "team/app")}, true, FolderOwner::Worker},
        FolderOwnerCase{"PlatformTaskWithCloningOff", false, {repo("1", "team/app")}, false, FolderOwner::Operator},
        FolderOwnerCase{"SelfHostedTaskNamingItsRepositoryCloned", true, {repo("1", "team/app")}, true,
                        FolderOwner::Worker},
        FolderOwnerCase{"SelfHostedTaskNamingItsRepositoryWithProjectPaths", true, {repo("1", "team/app")}, false,
                        FolderOwner::Operator},
        FolderOwnerCase{"SelfHostedTaskNamingNoneTakesTheOperatorsCheckout", true, {}, true, FolderOwner::Operator}),
    [](const auto& info) { return info.param.name; });

class WorkdirClone : public WorkspaceResolution, public ::testing::WithParamInterface<bool> {};

// A work directory that is itself a clone: a .git folder, or the .git file of
// a linked work tree.
TEST_P(WorkdirClone, IsTheOnlyRepositoryWithoutProjectPaths) {
  // Both forms are tested because a check that accepts only a directory would miss linked work
  // trees, where .git is a text file pointing to the real location.
  if (GetParam()) fs::create_directories(dir(".git"));
  else tmp_.write("work/.git", "gitdir: /elsewhere/.git/worktrees/work\n");
  auto inspector = std::make_shared<FakeInspector>();
  // Only the work directory itself has a prepared name, so the inspection of another folder would
  // throw.
  inspector->repo_names = {{workdir_, "team/app"}};
  SelfHostedTaskWorkspaceSpecResolver resolver(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
                                               recorder_.fn(), {.clone_inspector = inspector});

  const auto workspace = resolver.resolve(kCleanTask);

  EXPECT_THAT(dirs_of(workspace), ElementsAre(workdir_));
  // The work folder's own clone is the operator's: never removed or cloned again.
  EXPECT_THAT(owners_of(workspace), ElementsAre(FolderOwner::Operator));
  // No runner was chosen. One clone is unambiguous, so it becomes the runner without an error.
  EXPECT_EQ(workspace.runner_repository().repo_name(), "team/app");
}

// Bool() yields false and true; the names make the two runs readable as "file" and "folder".
INSTANTIATE_TEST_SUITE_P(GitEntry, WorkdirClone, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "folder" : "file"; });

TEST_F(WorkspaceResolution, ProjectPathsTakePrecedenceOverTheWorkdirsOwnClone) {
  // Makes the work directory a valid clone as well. Without project paths it would be taken, as
  // the test above shows.
  fs::create_directories(dir(".git"));
  auto inspector = std::make_shared<FakeInspector>();
  inspector->repo_names = {{"/c/api", "team/api"}};
  SelfHostedTaskWorkspaceSpecResolver resolver(
      paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(),
      {.project_paths = std::vector<std::string>{"/c/api"}, .clone_inspector = inspector});

  EXPECT_THAT(dirs_of(resolver.resolve(kCleanTask)), ElementsAre("/c/api"));
  // The work directory is not even inspected, so its clone is not added to the given ones.
  EXPECT_THAT(inspected(*inspector), ElementsAre("/c/api"));
}

TEST_F(WorkspaceResolution, SelfHostedTaskWithRepositoriesResolvesLikeThePlatform) {
  // No names are prepared, so any inspection would throw from at() and fail the test.
  auto inspector = std::make_shared<FakeInspector>();
  // With a clean task the override for "nope" and the runner "nowhere" would each be an error.
  // Here they must have no effect, because these options apply to local clones and the task brings
  // its own repository.
  SelfHostedTaskWorkspaceSpecResolver resolver(
      paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt, recorder_.fn(),
      {.project_paths = std::vector<std::string>{"/c/api"},
       .runner_repo = "nowhere",
       .base_branch_overrides = std::map<std::string, std::string>{{"nope", "dev"}},
       .clone_inspector = inspector});
  LogCapture log(kTaskWorkspaceSpecResolverLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  const auto workspace = resolver.resolve(task({repo("1", "team/web")}));

  EXPECT_THAT(dirs_of(workspace), ElementsAre(dir("web")));
  EXPECT_THAT(owners_of(workspace), ElementsAre(FolderOwner::Worker));
  EXPECT_TRUE(fs::is_directory(dir("web")));
  // The project path /c/api was given but plays no part: no clone is inspected, and the folder is
  // made under the work directory instead.
  EXPECT_THAT(inspector->calls, IsEmpty());
  ASSERT_FALSE(log.logged_lines().empty());
  EXPECT_EQ(log.logged_lines()[0],
            (LoggedLine{logging::DEBUG_UI, "Self-hosted task carries repositories; using integrated resolution."}));
}

TEST_F(WorkspaceResolution, SelfHostedDefaults) {
  // Leaves out the options altogether, so the getters below show the defaults. The environment
  // file is not one of the options but an argument of its own.
  SelfHostedTaskWorkspaceSpecResolver defaults(paths_, StartupAppStrategy::USING_DOCKER_COMPOSE, "/ops/.env",
                                               recorder_.fn());
  EXPECT_THAT(defaults.project_paths(), IsEmpty());
  EXPECT_EQ(defaults.git_token(), std::nullopt);
  EXPECT_EQ(defaults.git_remote_strategy(), GitRemoteStrategy::HOST);
  EXPECT_EQ(defaults.runner_repo(), std::nullopt);
  EXPECT_THAT(defaults.base_branch_overrides(), IsEmpty());
  // Without an injected inspector the resolver makes the one that reads real clones. Only its type
  // is checked; nothing is inspected here.
  EXPECT_NE(dynamic_cast<GitCloneInspector*>(&defaults.clone_inspector()), nullptr);
  EXPECT_EQ(defaults.custom_env_file_path(), "/ops/.env");
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
