// The offline demo (scripts/demo.sh) as a run of the suite: the public
// program claims the example task from a platform on loopback, clones the
// sample application from a temporary bare origin through the home folder's
// git configuration, has the real agent program (its model scripted on
// loopback) fix it, starts it on a free port, has the stand-in test runner
// check it, and pushes the fix. Skipped when the agent program is not
// installed.
//
// The same run with the stand-in agent program as `claude` for the planning
// step instead: its plan leaves out a file the analysis names as a consumer
// to change, so the plan lint rejects it and the graph plans once more.
//
// kDemoRoad is the road of the demo's task, whose code-validation strategy
// is STATIC_ANALYSIS (so neither "Activate DevContainer" nor "Pre-Build
// Validation"): the phases in order (expect_road says what a road that stops
// at a node still missing and the full road must show).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/demo_origin.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/support/chat/demo_fix_script.hpp"
#include "testing/fake_platform.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/task_platform.hpp"
#include "testing/workflow/node_action/plan_files.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rirorer::testing::FakePlatform;
using rirorer::testing::TaskPlatform;
using testing_support::CliEnvironment;
using ::testing::HasSubstr;

const std::vector<std::string> kDemoRoad = {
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

const fs::path kDemo = fs::path(rirorer::testing::examples_dir()) / "demo";

std::string git(const fs::path& cwd, std::vector<std::string> args) {
  return testing_support::demo_git(cwd, std::move(args));
}

bool listening(int port) {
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
std::vector<Json> progress_entries(const fs::path& workdir) {
  std::vector<Json> entries;
  std::ifstream in(workdir / ".pelverin" / "progress.json");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(Json::parse(line));
  return entries;
}

std::vector<Json> entries_of(const std::vector<Json>& entries, const std::string& phase) {
  std::vector<Json> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
               [&](const Json& entry) { return entry.value("phase", "") == phase; });
  return out;
}

struct DemoRun {
  testing_support::CliResult result;
  fs::path workdir;
  fs::path origin;
  std::string log;
};

// The demo's run, its platform and model on loopback; `real_prompt` names the
// agent step that runs the agent program found first in `agent_folder`.
class DemoRunTest : public ::testing::Test {
 protected:
  DemoRun run_demo(const std::string& real_prompt, const std::string& agent_folder) {
    DemoRun run{.workdir = workdir(), .origin = testing_support::make_demo_origin(env_.home())};
    std::ofstream(env_.home() / ".gitconfig") << "[user]\n\tname = Rirorer Demo\n\temail = demo@example.invalid\n"
                                              << "[url \"" << run.origin.string() << "\"]\n"
                                              << "\tinsteadOf = https://github.com/demo-org/sample-app.git\n";
    api_.respond_with(demo::demo_responder(run.workdir));
    env_.platform(platform_.base_url());
    auto environment = testing_support::offline_agent_environment(api_.anthropic_base_url(), kDemo / "gh-logged-out.json");
    environment["PORT"] = std::to_string(port_);
    for (const auto& [name, value] : environment)
      env_.set(name, value);
    env_.prepend_path(agent_folder);
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_gh"));
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_quorvelta"));
    run.result = env_.run("rirorer",
                          {"task-run-self-hosted", "--suite-id", "demo-suite", "--auth-token", "demo-offline-token",
                           "--workdir", run.workdir.string(), "--log-path", (env_.home() / "logs").string(),
                           "--config-file", (kDemo / "workflow_config.json").string(), "--task-acquisition",
                           "fetch_once", "--mock-agent", "--real-prompt", real_prompt},
                          std::chrono::seconds(900));
    for (const auto& entry : fs::directory_iterator(env_.home() / "logs"))
      if (entry.path().filename().string().starts_with("quorvelta_rirorer.log_"))
        run.log = testing_support::read_text(entry.path());
    return run;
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
    std::vector<std::string> phase_ends;
    for (std::size_t i = 1; i <= road.size(); ++i)
      for (const auto& body : bodies("PATCH", task_path_ + "/phases/phase-" + std::to_string(i)))
        phase_ends.push_back(body.value("status", ""));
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
      EXPECT_EQ(git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");
      return;
    }
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates.back().value("status", ""), "SUCCESS") << updates.back();
    EXPECT_EQ(std::count(phase_ends.begin(), phase_ends.end(), "SUCCESS"), static_cast<std::ptrdiff_t>(road.size()));
    // One commit on main with the task's error as its message, changing only app.py.
    const std::string branches =
        git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-*"});
    ASSERT_THAT(branches, ::testing::MatchesRegex("fix-issue-demo-task-1-[0-9a-f]{8}\n"));
    const std::string branch = branches.substr(0, branches.size() - 1);
    EXPECT_EQ(git(run.origin, {"rev-list", "--count", "main.." + branch}), "1\n");
    EXPECT_EQ(git(run.origin, {"log", "-1", "--format=%s", branch}),
              "fix: The greeting page shows 'Hello, None' instead of the visitor's name.\n");
    EXPECT_EQ(git(run.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
    EXPECT_THAT(git(run.origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
    EXPECT_THAT(run.log, HasSubstr("Branch '" + branch + "' was pushed"));
    // The runner read the greeting.
    const std::vector<Json> runs = bodies("POST", TaskPlatform::runs_path("demo-suite"));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().value("status", ""), "Finished");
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

  fs::path workdir() const { return env_.home() / "wd"; }

  // Nothing of the run is left: no listener on the port, no process.
  void expect_nothing_left(const DemoRun& run) const {
    EXPECT_FALSE(listening(port_));
    EXPECT_THAT(rirorer::testing::processes_naming(run.workdir), ::testing::IsEmpty());
  }

  const int port_ = rirorer::testing::closed_loopback_port();
  const std::string task_path_ = "/api/v1/rirorer/tasks/demo-task-1";
  FakePlatform platform_;
  TaskPlatform task_platform_{platform_, testing_support::demo_task(port_)};
  chat::testing::FakeModelApi api_;
  CliEnvironment env_;
};

class DemoEndToEnd : public DemoRunTest {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(rirorer::testing::agent_tools_dir()) / "claude"))
      GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  }
};

TEST_F(DemoEndToEnd, ClaimsOnceTakesTheDemoRoadAndReportsOnce) {
  const DemoRun run = run_demo("IMPLEMENT_PROMPT", rirorer::testing::agent_tools_dir());
  expect_road(run, kDemoRoad);
  // The agent's edit came back to the model.
  EXPECT_TRUE(edit_came_back()) << "no result of the scripted Edit reached the model";
  // Before it, the agent checked its output with the validators' tools,
  // each answer reaching the model as the tool wrote it: the replies file
  // missing, then the one reply line it wrote there (kept, being "pending"),
  // and the documentation of a work directory whose folders need no README.
  const fs::path replies = run.workdir / ".pelverin" / "pr_comments_replies.jsonl";
  EXPECT_EQ(api_.tool_result_text(chat::testing::SCRIPT_REPLIES_CHECK_ID),
            R"({"valid": false, "error": "File not found: )" + replies.string() + R"("})");
  EXPECT_EQ(api_.tool_result_text(chat::testing::SCRIPT_REPLIES_RECHECK_ID), R"({"valid": true})");
  EXPECT_EQ(testing_support::read_text(replies), demo::DEMO_REPLY_LINE);
  EXPECT_EQ(api_.tool_result_text(chat::testing::SCRIPT_DOCUMENTATION_CHECK_ID), R"({"valid": true})");
  const std::vector<Json> schemas = validator_schemas();
  EXPECT_FALSE(schemas.empty()) << "the validators' tools never reached the model";
  for (const auto& schema : schemas) EXPECT_EQ(schema.dump(), R"({"type":"object","properties":{}})");
  // The recorder kept one entry for each step that changes code.
  const std::vector<Json> progress = progress_entries(run.workdir);
  EXPECT_EQ(entries_of(progress, "implement").size(), 1u) << Json(progress).dump(2);
  EXPECT_EQ(entries_of(progress, "self_review").size(), 1u) << Json(progress).dump(2);
  expect_nothing_left(run);
}

// The planning step runs the stand-in agent program as `claude`. On every
// run it writes an analysis that names the application's app.py as a
// consumer to change, a plan that changes only the README, and the fix of
// app.py (the mock implementation step changes nothing), so the one pass
// ends like the demo. Every other agent step is the mock.
class DemoPlanLintRejection : public DemoRunTest {
 protected:
  void SetUp() override {
    const std::string repo = "demo-org/sample-app";
    fake_.set_scenario(
        {{"steps", testing_support::demo_fix_steps(
                       workdir(), Json::array({testing_support::agent_write_step(
                                                   workdir() / rirorer::testing::kAnalysis,
                                                   rirorer::testing::analysis_text(repo, repo + "/app.py")),
                                               testing_support::agent_write_step(
                                                   workdir() / rirorer::testing::kPlan,
                                                   rirorer::testing::plan_text({repo + "/README.md"}))}))}});
    for (const auto& name : {"FAKE_CLAUDE_SCENARIO", "FAKE_CLAUDE_RECORD"}) env_.set(name, fake_.env().at(name));
  }

  rirorer::testing::FakeAgentProgram fake_{rirorer::testing::fake_program_dir("fake_claude")};
};

TEST_F(DemoPlanLintRejection, RejectsThePlanArchivesItAndPlansOnceMore) {
  const DemoRun run = run_demo("DEBUG_AND_PLAN_PROMPT", rirorer::testing::fake_program_dir("fake_claude"));

  // The demo's road with the rejection and the new plan, which fails the
  // lint again and is implemented all the same.
  std::vector<std::string> road = kDemoRoad;
  road.insert(std::find(road.begin(), road.end(), "Implement Fix"),
              {"Archive Plan-Lint Rejection", "Debug and Plan", "Validate Plan"});
  expect_road(run, road);
  EXPECT_THAT(run.log, HasSubstr("plan-lint (attempt 1): consumer_symbols[needs_change=true].file not in "
                                 "planned_changes[].files \u2014 sample-app: sample-app/app.py."));
  EXPECT_THAT(run.log, HasSubstr("plan-lint (attempt 2): "));
  EXPECT_THAT(run.log, HasSubstr("Plan-lint still failing after 1 re-plan attempt(s)"));

  // The progress log: the rejection, its archive, the second rejection.
  const std::vector<Json> progress = progress_entries(run.workdir);
  std::vector<Json> loop;
  std::copy_if(progress.begin(), progress.end(), std::back_inserter(loop),
               [](const Json& entry) { return entry.value("phase", "").starts_with("plan_lint"); });
  ASSERT_EQ(loop.size(), 3u) << Json(progress).dump(2);
  const Json missing = Json::parse(R"({"sample-app": ["sample-app/app.py"]})");
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_EQ(loop[i].value("phase", ""), "plan_lint");
    EXPECT_EQ(loop[i].value("attempt", 0), static_cast<int>(i / 2 + 1));
    EXPECT_EQ(loop[i].value("violation", ""), "consumer_coverage");
    EXPECT_EQ(loop[i]["missing_files_by_repo"], missing);
  }
  EXPECT_EQ(loop[1].value("phase", ""), "plan_lint_archive");
  EXPECT_THAT(loop[1].value("attempt_id", ""), ::testing::MatchesRegex("plan-lint-[0-9a-f]{8}"));
  EXPECT_EQ(loop[1]["missing_files_by_repo"], missing);
  EXPECT_EQ(loop[1]["missing_repos"], Json::array({"sample-app: missing files ['sample-app/app.py']"}));
  // The stand-in answered as `claude`; no request reached the model.
  EXPECT_THAT(fake_.record().value("argv", Json::array()), ::testing::Not(::testing::IsEmpty()));
  EXPECT_THAT(api_.requests(), ::testing::IsEmpty());
  expect_nothing_left(run);
}

}  // namespace
}  // namespace rirorer::cli
