#pragma once
// Validation harnesses that answer from a script, for the pre-build
// validation node: every harness the factory makes reads the one shared
// script and writes its calls there.
//
//   auto script = std::make_shared<testing::HarnessScript>();
//   script->runs = {needs_discovery(), all_green()};
//   PrebuildValidationNode node(agent, manager, workdir, testing::scripted_harness_factory(script), registry);
//   node.invoke(FixTaskState{});
//   EXPECT_THAT(script->calls, ElementsAre("run", "set_rerun_from build *", "run"));
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/validation_harness.hpp"

namespace rirorer::testing {

struct HarnessScript {
  // The answers of the runs in order; the last one answers every later run.
  std::vector<data::HarnessRunResult> runs;
  // Runs before a run answers, with the harness's request and the run's
  // number (from 1): what the harness does meanwhile (asks the classifier,
  // appends a progress entry). May throw.
  std::function<void(const workflow::node_action::HarnessRequest& request, int run)> on_run;

  // "run", "set_rerun_from <step> <repo or *>", in order.
  std::vector<std::string> calls;
  // What the node gave each harness it had made.
  std::vector<workflow::node_action::HarnessRequest> requests;
};

workflow::node_action::HarnessFactory scripted_harness_factory(std::shared_ptr<HarnessScript> script);

}  // namespace rirorer::testing
