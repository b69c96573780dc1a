#pragma once
// The offline demo's run of the public program, shared by the suite's
// end-to-end tests of its roads: the platform serving the example task and
// the scripted model on loopback, the sample application in a temporary
// bare origin reached through the home folder's git configuration, and the
// checks of the road the run took.
//
//   class MyRoad : public DemoRunTest {};
//   TEST_F(MyRoad, Ends) { expect_road(run_demo("IMPLEMENT_PROMPT", agent_tools_dir()), kDemoRoad); }
//
// kDemoRoad is the road of the demo's task, whose code-validation strategy
// is STATIC_ANALYSIS (so neither "Activate DevContainer" nor "Pre-Build
// Validation"): the phases in order (expect_road says what a road that stops
// at a node still missing and the full road must show).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/demo_origin.hpp"
#include "support/core/json_value.hpp"
#include "testing/app_port.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fake_platform.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/locations.hpp"
#include "testing/support/chat/demo_fix_script.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli::testing_support {

inline const std::vector<std::string> kDemoRoad = {
    "Initialize Repos State",
    "Clone Repository",
    "Find issue by git bisect",
    "Create Branch",
    "Collect Context",
    "Context Conflict Detection",
    "Search Related Commits",
    "Debug and Plan",
    "Validate Plan",
    "Implement Fix",
    "Self Review Changes",
    "Start Application",
    "Run Test Cases",
    "Collect Reply PR Comments",
    "Collect Execution Result",
    "Git Commit",
    "Create Pull Request",
    "Stop Application",
};

inline bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The entries of the work folder's progress log (one JSON object a line).
inline std::vector<core::Json> progress_entries(const std::filesystem::path& workdir) {
  std::vector<core::Json> entries;
  std::ifstream in(workdir / ".pelverin" / "progress.json");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(core::Json::parse(line));
  return entries;
}

inline std::vector<core::Json> entries_of(const std::vector<core::Json>& entries, const std::string& phase) {
  std::vector<core::Json> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
               [&](const core::Json& entry) { return entry.value("phase", "") == phase; });
  return out;
}

// The first line of `log` that holds `text`; empty when none does.
inline std::string line_with(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

// A `gh` logged in, as the operator's: `rules` first, then its version and
// its login; anything else fails. Written to `path`, which FAKE_GH_SCENARIO names.
inline void write_logged_in_gh(const std::filesystem::path& path, core::Json rules = core::Json::array()) {
  rules.push_back({{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}});
  rules.push_back({{"args", {"auth", "status"}}});
  std::ofstream(path) << core::Json{{"rules", rules}, {"default", {{"stderr", "not in this stand-in\n"}, {"exit", 1}}}}
                             .dump();
}

// The lines of `log` holding each of `texts`.
inline std::vector<std::string> lines_naming(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return line.find(t) != std::string::npos; }))
      found.push_back(line);
  return found;
}

struct DemoRun {
  CliResult result;
  std::filesystem::path workdir;
  std::filesystem::path origin;
  std::string log;
};

// The command of a demo run: the public program's claim of the suite's next
// task, the full program's run of the task by its id, or the testing
// command on the task by its id against the mocked platform services, the
// whole task or, on a checkout made beforehand, only its agent steps
// (--agent-only).
enum class DemoCommand { SelfHosted, TaskRun, MockTask, MockTaskAgentOnly };

// What a run takes beyond the demo's own set-up.
struct DemoRoad {
  // The agent steps that run the agent program found first in `agent_folder`
  // (none: no folder put on PATH).
  std::vector<std::string> real_prompts;
  std::string agent_folder;
  // What the scripted model has the agent write when it discovers the
  // application's commands.
  std::string toolchain = demo::sample_app_toolchain();
  // Further files of the sample application's one commit (path: text).
  std::map<std::string, std::string> origin_files = {};
  // Folders put on PATH before the agent's, the first one first.
  std::vector<std::string> path_front = {};
  // Further variables of the run's environment.
  std::map<std::string, std::string> env = {};
  // Further files the scripted model has the agent write, each in the runs
  // whose prompt holds its heading.
  std::vector<chat::testing::PromptWriteScript> model_writes = {};
  // The workflow configuration file (--config-file); the demo's, which
  // starts the application by its script, when empty.
  std::string workflow_config = "";
  // How long the run may take before it is killed.
  std::chrono::seconds timeout = std::chrono::seconds(900);
  DemoCommand command = DemoCommand::SelfHosted;
  // How the run acquires its task (--task-acquisition).
  std::string task_acquisition = "fetch_once";
  // The public program takes the suite's token from its variable
  // (QUORVELTA_AUTH_TOKEN) rather than from --auth-token.
  bool suite_token_in_environment = false;
  // The operator's checkout of the task's repository (--project-path of the
  // public program); none: the worker clones it into the work folder.
  std::string project_path = "";
  // Further arguments of the command (more checkouts, --runner-repo).
  std::vector<std::string> more_arguments = {};
  // Called once the origin and the environment are ready, just before the
  // program starts (to leave the work folder or the origin as a test needs).
  std::function<void(const DemoRun&)> before_start = {};
};

// One worker's demo run with its own platform, model, home and port on
// loopback, so that a test may run two workers side by side. `edit_task`
// changes the example task before the platform serves it.
class DemoWorker {
 public:
  using Json = core::Json;

  explicit DemoWorker(const std::function<void(Json&)>& edit_task = {})
      : task_platform_{platform_, edited(demo_task(port_), edit_task)}, edit_task_(edit_task) {}

  // Another task of the same repository, the example task under `id` edited
  // as this worker's and then by `edit`, served from now on: the next claim
  // hands it out (the task `task_platform_` serves, handed out again, under
  // its own id).
  rirorer::testing::TaskPlatform serve_task(const std::string& id, const std::function<void(Json&)>& edit = {}) {
    Json task = edited(edited(demo_task(port_), edit_task_), edit);
    task["id"] = id;
    return rirorer::testing::TaskPlatform(platform_, task);
  }

  DemoRun run_demo(const std::string& real_prompt, const std::string& agent_folder) {
    return run_demo(DemoRoad{.real_prompts = {real_prompt}, .agent_folder = agent_folder});
  }

  DemoRun run_demo(const DemoRoad& road) {
    DemoRun run = prepare(road);
    run.result = env_.run(program(road), arguments(run, road), road.timeout);
    run.log = read_log();
    return run;
  }

  // The program run once more on what `earlier` prepared (the same work
  // folder, origin and home), for a later task the platform serves; the
  // earlier run's logs move to "logs-earlier" first, so that the log read
  // is this run's.
  DemoRun run_again(const DemoRoad& road, const DemoRun& earlier) {
    std::filesystem::remove_all(env_.home() / "logs-earlier");
    std::filesystem::rename(env_.home() / "logs", env_.home() / "logs-earlier");
    DemoRun run{.workdir = earlier.workdir, .origin = earlier.origin};
    run.result = env_.run(program(road), arguments(run, road), road.timeout);
    run.log = read_log();
    return run;
  }

  // The same run started in a session of its own, for tests that signal it;
  // read_log() gives its log once it has ended.
  process::Process start_demo(const DemoRoad& road, DemoRun& run,
                              const std::function<void(process::SpawnOptions&)>& adjust = {}) {
    run = prepare(road);
    return env_.start(program(road), arguments(run, road), adjust);
  }

  // The run's log file; empty before the run made it.
  std::filesystem::path log_file() const {
    for (const auto& entry : std::filesystem::directory_iterator(env_.home() / "logs"))
      if (entry.path().filename().string().starts_with("quorvelta_rirorer.log_")) return entry.path();
    return {};
  }

  std::string read_log() const {
    const std::filesystem::path path = log_file();
    return path.empty() ? "" : read_text(path);
  }

  // Debian's libgit2 1.5.1 leaks PCRE2's match data at each regular
  // expression search that finds no match (git_regexp_search, mended
  // upstream by libgit2's pull request 6382), which its status and diff
  // make in a repository with a submodule: the worker built with the
  // sanitizer would end with the leak check's report. `road`'s run tells the
  // leak check of that allocation alone, pcre2_match_data_create (the
  // worker's own match data comes from pcre2_match_data_create_from_pattern,
  // still checked). git_regexp_search is a hidden symbol, nameless in the
  // report; PCRE2's own frames are named only when the sanitizer unwinds by
  // the unwind tables, since PCRE2 keeps no frame pointers.
  void tell_leak_check_of_libgit2s_regexp_leak(DemoRoad& road) const {
    const std::filesystem::path suppressions = env_.home() / "libgit2-regexp-leak.supp";
    std::ofstream(suppressions) << "leak:pcre2_match_data_create_8\n";
    const auto with = [](const char* name, const std::string& more) {
      const char* own = std::getenv(name);
      return (own && *own ? std::string(own) + ":" : std::string()) + more;
    };
    road.env["ASAN_OPTIONS"] = with("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    road.env["LSAN_OPTIONS"] = with("LSAN_OPTIONS", "suppressions=" + suppressions.string());
  }

  std::vector<Json> bodies(const std::string& method, const std::string& path) const {
    std::vector<Json> out;
    for (const auto& request : platform_.requests(method, path)) out.push_back(request.json());
    return out;
  }

  // The run claimed once and took `road`, the phases in order. A road that
  // does not end with "Stop Application" stops at a node still missing, which
  // refuses the task: then the last phase failed and the task was refused
  // once. The full road ends with one finish "SUCCESS", the pushed fix and
  // the runner's "Finished".
  void expect_road(const DemoRun& run, const std::vector<std::string>& road) const {
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;

    EXPECT_EQ(platform_.requests("POST", "/api/v1/rirorer/suites/demo-suite/tasks/next").size(), 1u);
    EXPECT_EQ(task_platform_.phase_names(), road) << run.log;
    const std::vector<std::string> phase_ends = phase_statuses(road.size());
    ASSERT_EQ(phase_ends.size(), road.size());

    // Exactly one outcome: the mark "IN_PROGRESS", then a finish or a refusal.
    const std::vector<Json> updates = bodies("PATCH", task_path_);
    const std::vector<Json> refusals = bodies("POST", task_path_ + "/refuse");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front(), Json({{"status", "IN_PROGRESS"}}));
    if (road.back() != "Stop Application") {
      EXPECT_EQ(updates.size(), 1u);
      ASSERT_EQ(refusals.size(), 1u) << run.log;
      EXPECT_EQ(phase_ends.back(), "FAILURE");
      EXPECT_EQ(std::count(phase_ends.begin(), phase_ends.end(), "SUCCESS"),
                static_cast<std::ptrdiff_t>(road.size()) - 1);
      EXPECT_EQ(demo_git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");
      return;
    }
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates.back().value("status", ""), "SUCCESS") << updates.back();
    EXPECT_EQ(std::count(phase_ends.begin(), phase_ends.end(), "SUCCESS"), static_cast<std::ptrdiff_t>(road.size()));
    // One commit on main with the task's error as its message, changing only app.py.
    const std::string branches =
        demo_git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-*"});
    ASSERT_THAT(branches, ::testing::MatchesRegex("fix-issue-demo-task-1-[0-9a-f]{8}\n"));
    const std::string branch = branches.substr(0, branches.size() - 1);
    EXPECT_EQ(demo_git(run.origin, {"rev-list", "--count", "main.." + branch}), "1\n");
    EXPECT_EQ(demo_git(run.origin, {"log", "-1", "--format=%s", branch}),
              "fix: The greeting page shows 'Hello, None' instead of the visitor's name.\n");
    EXPECT_EQ(demo_git(run.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
    EXPECT_THAT(demo_git(run.origin, {"show", branch + ":app.py"}), ::testing::HasSubstr("query.get(\"name\""));
    EXPECT_THAT(run.log, ::testing::HasSubstr("Branch '" + branch + "' was pushed"));
    // The task names its repository, in host mode without an access token and
    // without a logged-in gh: the line names what helps such a repository,
    // not the worker's --git-token, which plays no part for it.
    const std::size_t pushed = run.log.find("Branch '" + branch + "' was pushed");
    if (pushed != std::string::npos) {
      const std::size_t begin = run.log.rfind('\n', pushed) + 1;
      const std::string line = run.log.substr(begin, run.log.find('\n', pushed) - begin);
      EXPECT_THAT(line, ::testing::HasSubstr("run `gh auth login` as the worker's user"));
      EXPECT_THAT(line, ::testing::HasSubstr("give the repository an access token"));
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("--git-token")));
    }
    // The runner read the greeting.
    const std::vector<Json> runs = bodies("POST", rirorer::testing::TaskPlatform::runs_path("demo-suite"));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().value("status", ""), "Finished");
  }

  // The status each of the first `count` phases ended with, in order.
  std::vector<std::string> phase_statuses(std::size_t count) const {
    std::vector<std::string> ends;
    for (std::size_t i = 1; i <= count; ++i)
      for (const auto& body : bodies("PATCH", task_path_ + "/phases/phase-" + std::to_string(i)))
        ends.push_back(body.value("status", ""));
    return ends;
  }

  bool edit_came_back() const { return api_.tool_result_text(chat::testing::SCRIPT_EDIT_ID).has_value(); }

  // The input schemas of the validators' tools, as the model was given them.
  std::vector<Json> validator_schemas() const {
    std::vector<Json> schemas;
    for (const auto& request : api_.requests())
      for (const auto& tool : request.body.value("tools", Json::array()))
        if (tool.value("name", "") == chat::testing::PR_COMMENTS_VALIDATOR_TOOL ||
            tool.value("name", "") == chat::testing::DOCUMENTATION_VALIDATOR_TOOL)
          schemas.push_back(tool.value("input_schema", Json()));
    return schemas;
  }

  std::filesystem::path workdir() const { return env_.home() / "wd"; }

  // Nothing of the run is left: no listener on the port, no process.
  void expect_nothing_left(const DemoRun& run) const {
    EXPECT_FALSE(listening(port_));
    EXPECT_THAT(rirorer::testing::processes_naming(run.workdir), ::testing::IsEmpty());
  }

  rirorer::testing::FakePlatform platform_;
  chat::testing::FakeModelApi api_;
  // The application's port, which no in-test server of this or another
  // test program is handed.
  const rirorer::testing::AppPort app_port_;
  const int port_ = app_port_.port();
  const std::string task_path_ = "/api/v1/rirorer/tasks/demo-task-1";
  rirorer::testing::TaskPlatform task_platform_;
  CliEnvironment env_;

 private:
  std::function<void(Json&)> edit_task_;

  static Json edited(Json task, const std::function<void(Json&)>& edit) {
    if (edit) edit(task);
    return task;
  }

  DemoRun prepare(const DemoRoad& road) {
    DemoRun run{.workdir = workdir(), .origin = make_demo_origin(env_.home(), true, road.origin_files)};
    std::ofstream(env_.home() / ".gitconfig") << "[user]\n\tname = Rirorer Demo\n\temail = demo@example.invalid\n"
                                              << "[url \"" << run.origin.string() << "\"]\n"
                                              << "\tinsteadOf = https://github.com/demo-org/sample-app.git\n";
    if (env_.user()) share_origin(run.origin);
    chat::testing::Responder model = demo::demo_responder(run.workdir, road.toolchain);
    for (const auto& write : road.model_writes) model = chat::testing::prompt_write_responder(write, std::move(model));
    api_.respond_with(std::move(model));
    env_.platform(platform_.base_url());
    auto environment =
        offline_agent_environment(api_.anthropic_base_url(), env_.reachable(demo_folder() / "gh-logged-out.json"));
    environment["PORT"] = std::to_string(port_);
    for (const auto& [name, value] : road.env) environment[name] = value;
    if (road.suite_token_in_environment) environment["QUORVELTA_AUTH_TOKEN"] = auth_token_;
    for (const auto& [name, value] : environment) env_.set(name, value);
    if (!road.agent_folder.empty()) env_.prepend_path(env_.reachable(road.agent_folder));
    for (auto folder = road.path_front.rbegin(); folder != road.path_front.rend(); ++folder)
      env_.prepend_path(env_.reachable(*folder));
    env_.prepend_path(env_.reachable(rirorer::testing::fake_program_dir("fake_gh")));
    env_.prepend_path(env_.reachable(rirorer::testing::fake_program_dir("fake_quorvelta")));
    if (road.command == DemoCommand::MockTaskAgentOnly) prepare_checkout(run, road);
    if (road.before_start) road.before_start(run);
    return run;
  }

  // The origin stands for the host's repository, which the worker's user
  // fetches from and pushes to while it stays this program's user's (whose
  // own git looks at it as before): open to every user, and marked safe in
  // the worker's git configuration, as git otherwise refuses a repository
  // another user owns.
  void share_origin(const std::filesystem::path& origin) {
    namespace fs = std::filesystem;
    demo_git(origin, {"config", "core.sharedRepository", "0666"});
    for (const auto& entry : fs::recursive_directory_iterator(origin))
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : static_cast<fs::perms>(0666),
                      fs::perm_options::add);
    std::ofstream(env_.home() / ".gitconfig", std::ios::app) << "[safe]\n\tdirectory = " << origin.string() << "\n";
  }

  // The road's workflow configuration, and the one the run is given.
  static std::filesystem::path road_workflow_config(const DemoRoad& road) {
    if (road.workflow_config.empty()) return demo_folder() / "workflow_config.json";
    return road.workflow_config;
  }
  std::filesystem::path workflow_config(const DemoRoad& road) const {
    if (road.command == DemoCommand::MockTaskAgentOnly) return env_.home() / "checkout_workflow_config.json";
    return road_workflow_config(road);
  }

  std::filesystem::path project_paths_file() const { return env_.home() / "project_paths.json"; }

  // The agent-only run clones nothing: the sample application is checked
  // out in the work folder beforehand, named in a project-path file, and the
  // run's workflow configuration is the road's with cloning off.
  void prepare_checkout(const DemoRun& run, const DemoRoad& road) const {
    const std::filesystem::path checkout = run.workdir / "sample-app";
    std::filesystem::create_directories(run.workdir);
    demo_git(run.workdir, {"clone", "-q", run.origin.string(), checkout.string()});
    std::ofstream(project_paths_file()) << Json{{"repo_name", "sample-app"}, {"path", checkout.string()}}.dump();
    Json config = Json::parse(read_text(road_workflow_config(road)));
    config["clone_repository"] = false;
    std::ofstream(workflow_config(road)) << config.dump();
  }

  static std::string program(const DemoRoad& road) {
    return road.command == DemoCommand::SelfHosted ? "rirorer" : "rirorer-full";
  }

  // The command and where it takes its task from.
  std::vector<std::string> command_words(const DemoRoad& road) const {
    switch (road.command) {
      case DemoCommand::SelfHosted:
        if (road.suite_token_in_environment) return {"task-run-self-hosted", "--suite-id", "demo-suite"};
        return {"task-run-self-hosted", "--suite-id", "demo-suite", "--auth-token", auth_token_};
      case DemoCommand::TaskRun:
        return {"task-run", "--task-id", "demo-task-1", "--rirorer-auth-token", auth_token_, "--suite-auth-token",
                auth_token_};
      case DemoCommand::MockTask:
        return {"task-run-with-mock-task", "--task-id", "demo-task-1", "--auth-token", auth_token_};
      case DemoCommand::MockTaskAgentOnly:
        return {"task-run-with-mock-task", "--task-id", "demo-task-1", "--auth-token", auth_token_,
                "--agent-only", "--project-path-file", project_paths_file().string()};
    }
    return {};
  }

  std::vector<std::string> arguments(const DemoRun& run, const DemoRoad& road) const {
    std::vector<std::string> args = command_words(road);
    args.insert(args.end(), {"--workdir", run.workdir.string(), "--log-path", (env_.home() / "logs").string(),
                             "--config-file", env_.reachable(workflow_config(road)).string(), "--task-acquisition",
                             road.task_acquisition, "--mock-agent"});
    for (const std::string& prompt : road.real_prompts) args.insert(args.end(), {"--real-prompt", prompt});
    if (!road.project_path.empty()) args.insert(args.end(), {"--project-path", road.project_path});
    args.insert(args.end(), road.more_arguments.begin(), road.more_arguments.end());
    return args;
  }

 protected:
  // The suite's token on the command line; a test may make it a canary.
  std::string auth_token_ = "demo-offline-token";
};

// The fixture of a test with one demo run. `Base` is the fixture it builds
// on (the engine tests' for a run on the real engine).
template <class Base = ::testing::Test>
class DemoRunTestOn : public Base, public DemoWorker {
 protected:
  explicit DemoRunTestOn(const std::function<void(Json&)>& edit_task = {}) : DemoWorker(edit_task) {}
};

using DemoRunTest = DemoRunTestOn<>;

// The fixture of a demo run whose implementation step runs the stand-in
// agent program as `claude` (stand_in_fix_road()), which writes the demo's
// fix each time; every other agent step is the mock.
class StandInFixTest : public DemoRunTest {
 protected:
  explicit StandInFixTest(const std::function<void(Json&)>& edit_task = {}) : DemoRunTest(edit_task) {
    agent_.set_scenario({{"steps", demo_fix_steps(workdir())}});
    for (const auto& name : {"FAKE_CLAUDE_SCENARIO", "FAKE_CLAUDE_RECORD"}) env_.set(name, agent_.env().at(name));
  }

  // The programs run as `user` from now on (CliEnvironment::run_as), the
  // stand-in agent program reading its scenario and writing its record as
  // that user.
  void run_as(uid_t user) {
    env_.run_as(user);
    env_.hand_over(agent_.dir().path());
  }

  static DemoRoad stand_in_fix_road() {
    return {.real_prompts = {"IMPLEMENT_PROMPT"}, .agent_folder = rirorer::testing::fake_program_dir("fake_claude")};
  }

  rirorer::testing::FakeAgentProgram agent_{rirorer::testing::fake_program_dir("fake_claude")};
};

}  // namespace rirorer::cli::testing_support
