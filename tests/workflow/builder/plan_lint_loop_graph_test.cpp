// The plan-lint loop of the baseline rirorer graph with the real planning
// nodes around a scripted coding agent; the plan files lie in a real
// temporary work folder.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/builder/scripted_node_factories.hpp"
#include "testing/workflow/node_action/plan_files.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::builder {
namespace {

using TextLines = std::vector<std::string>;
using rirorer::testing::analysis_text;
using rirorer::testing::api_lint;
using rirorer::testing::kAnalysis;
using rirorer::testing::kPlan;
using rirorer::testing::plan_text;

// The baseline graph with the real plan nodes around a scripted agent whose
// first plan misses a consumer file and whose second plan covers it.
TEST(PlanLintLoop, OneRejectionArchivesAndPlansAgainInThePhaseOrderOfTheGraph) {
  // Locals are destroyed in reverse order, so the work folder and the clock outlive the manager
  // and the nodes that are built on them below.
  rirorer::testing::TempDir work;
  rirorer::testing::FakeClock clock;
  auto manager = std::make_shared<customer_project_manager::CustomerProjectsManager>(
      work.str(), std::vector<customer_project_manager::CustomerProjectPtr>{}, nullptr);
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  int plans = 0;
  // The lambda holds references to the folder and the counter, so both must live until the graph
  // has run. Other prompts return early: they write nothing and do not raise the count.
  agent->on_run = [&](const data::Prompt& prompt) {
    if (prompt.name != "DEBUG_AND_PLAN_PROMPT") return;
    // Both files are written on each planning call, so the second plan does not depend on what the
    // archive step left in the folder.
    work.write(kAnalysis, analysis_text());
    // The first call raises the counter to 1 and writes a plan without consumer files. The second
    // raises it to 2 and names api/a.ts, as would any later one.
    work.write(kPlan, plan_text(++plans == 1 ? TextLines{} : TextLines{"api/a.ts"}));
  };
  // The node wants a shared pointer, but this object is static and is not owned by it. The deleter
  // that does nothing keeps the last pointer from destroying it.
  static prompts::TestAuthoringPrompts authoring(prompts::MANUAL_TEST_AUTHORING);
  auto plan = std::make_shared<node_action::DebugAndPlanNode>(
      manager, agent, std::shared_ptr<const prompts::TestAuthoringPrompts>(&authoring, [](const auto*) {}));
  auto validate = std::make_shared<node_action::ValidatePlanNode>(api_lint(), work.str(), clock);
  auto archive = std::make_shared<node_action::ArchiveFailedPlanNode>(manager, clock);
  auto nodes = std::make_shared<rirorer::testing::ScriptedNodeFactories>();
  // Seeds the loop's two fields. The violations are an optional inside an optional: the outer
  // level says that the update carries the field, the inner one holds the list, here an empty one.
  nodes->scripts["collect_context"] = [](const FixTaskState&, int) {
    FixTaskState update;
    update.plan_lint_retry_count = 0;
    update.plan_lint_violations = std::optional<TextLines>(TextLines{});
    return update;
  };
  nodes->scripts["debug_and_plan"] = [plan](const FixTaskState& state, int) { return plan->invoke(state); };
  nodes->scripts["validate_plan"] = [validate](const FixTaskState& state, int) { return validate->invoke(state); };
  nodes->scripts["archive_failed_plan"] = [archive](const FixTaskState& state, int) { return archive->invoke(state); };
  testing::RecordingMiddleware middleware;

  const FixTaskGraph graph = build_rirorer_workflow_graph_baseline_mode(nodes->factories(), middleware.func());
  const FixTaskState end = graph->invoke(FixTaskState{});

  // After the archive step the road goes straight back to planning, not through context
  // collection, so the seeded count is not reset to 0 between the two plans.
  EXPECT_EQ(middleware.phases,
            (TextLines{"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                   "Validate Plan", "Archive Plan-Lint Rejection", "Debug and Plan", "Validate Plan", "Implement Fix",
                   "Self Review Changes"}));
  EXPECT_EQ(plans, 2);
  // The count goes from the seeded 0 to 1 for the one rejected plan; the accepted second plan
  // leaves it there.
  EXPECT_EQ(end.plan_lint_retry_count, 1);
  EXPECT_EQ(**end.plan_lint_violations, TextLines{});
  // Two validations ran, yet the log holds one entry, and so does the archive log.
  EXPECT_EQ(context::read_progress_entries(work.path() / ".pelverin", "plan_lint").size(), 1u);
  EXPECT_EQ(context::read_progress_entries(work.path() / ".pelverin", "plan_lint_archive").size(), 1u);
}

}  // namespace
}  // namespace rirorer::workflow::builder
