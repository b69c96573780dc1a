#pragma once
// A coding agent that records every prompt it is given, with its run
// options, does what `on_run` does, and answers with `result` (or throws
// `failure` when set).
//
//   auto agent = std::make_shared<FakeRirorerAgent>();
//   agent->execute(prompt, {.pelverin_changes_allowed = true});
//   EXPECT_EQ(agent->calls.at(0).prompt.name, "IMPLEMENT_PROMPT");
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workflow/rirorer_agent.hpp"

namespace rirorer::testing {

class FakeRirorerAgent : public workflow::RirorerAgent {
 public:
  struct Call {
    data::Prompt prompt;
    workflow::RirorerAgentRun run;
  };

  std::vector<Call> calls;
  workflow::RirorerAgentResult result{
      .messages = {},
      .ai_result_changes = workflow::state::AiResultChanges("real diff", "real answer", {"real.py"}),
      .result_subtype = "success",
      .terminated_early = false,
  };
  std::optional<std::string> failure;  // thrown as core::Error
  // Runs after the call is recorded and before the answer (or the failure):
  // what the agent does to the files. May throw.
  std::function<void(const data::Prompt& prompt)> on_run;

 protected:
  workflow::RirorerAgentResult run_prompt(const data::Prompt& prompt, const workflow::RirorerAgentRun& run) override;
};

}  // namespace rirorer::testing
