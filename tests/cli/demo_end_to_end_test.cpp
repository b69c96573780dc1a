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
// The run and the checks of its road are demo_run.hpp's.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/workflow/node_action/plan_files.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::DemoRun;
using testing_support::DemoRunTest;
using testing_support::entries_of;
using testing_support::kDemoRoad;
using testing_support::progress_entries;
using ::testing::HasSubstr;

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
