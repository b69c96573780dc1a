#pragma once
// The one seam through which a workflow step runs the coding agent: the step
// builds a `Prompt`, hands it to a `RirorerAgent` and returns the result's
// state update. Which agent it holds (the real one or the mock) is decided
// once per run by the agent factory.
//
//   MockRirorerAgent road                         | result
//   ----------------------------------------------|-----------------------------------------
//   no real agent, or no callback                 | the fixed empty result, after a debug_ui line
//   callback answers false for the prompt's name  | the fixed empty result, after a debug_ui line
//   callback answers true                         | the real agent's, arguments passed on unchanged
//   callback or real agent throws                 | the same failure, unlogged
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/prompt.hpp"
#include "workflow/state/ai_result_changes.hpp"
#include "workflow/state/rirorer_agent_graph_state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow {

// Answers whether the prompt of this name runs with the real agent.
using ShouldUseRealCallback = std::function<bool(const std::string& prompt_name)>;

// What a step returns after an agent run. "messages" and "ai_result_changes"
// are always there; "result_subtype" when the run reported one (even empty),
// "terminated_early" only when true.
struct RirorerAgentStateUpdate {
  std::vector<state::MessagePtr> messages;
  state::AiResultChanges ai_result_changes;
  std::optional<std::string> result_subtype;
  std::optional<bool> terminated_early;

  // The keys present, in order.
  std::vector<std::string> keys() const;
};

// One agent run. Built once, never changed.
struct RirorerAgentResult {
  std::vector<state::MessagePtr> messages;  // the conversation, in order
  state::AiResultChanges ai_result_changes;
  std::optional<std::string> result_subtype;  // the subtype of the run's final result
  bool terminated_early = false;              // the run ended before the agent finished

  RirorerAgentStateUpdate to_state_update() const;
};

// How one prompt may act on the project; each field has the default a step
// gets when it names none.
struct RirorerAgentRun {
  state::RirorerAgentModifyFileStrategy modify_files_strategy = state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES;
  // Files already committed on the pull request's branch: changeable too
  // when only local git changes may be modified.
  std::optional<std::vector<std::string>> pr_committed_files;
  // Whether the agent may also change its own work folder in the runner
  // project's repository.
  bool pelverin_changes_allowed = false;
};

class RirorerAgent {
 public:
  virtual ~RirorerAgent() = default;

  // Runs the coding agent on one prompt and returns when the run is over.
  RirorerAgentResult execute(const data::Prompt& prompt, const RirorerAgentRun& run = RirorerAgentRun()) {
    return run_prompt(prompt, run);
  }

 protected:
  virtual RirorerAgentResult run_prompt(const data::Prompt& prompt, const RirorerAgentRun& run) = 0;
};

using RirorerAgentPtr = std::shared_ptr<RirorerAgent>;

// Answers every prompt with a fixed empty result and no model call, except
// the prompts its callback selects, which go to the real agent unchanged.
class MockRirorerAgent final : public RirorerAgent {
 public:
  explicit MockRirorerAgent(RirorerAgentPtr real_agent = nullptr,
                            std::optional<ShouldUseRealCallback> should_use_real = std::nullopt);

  const RirorerAgentPtr& real_agent() const { return real_agent_; }
  bool has_should_use_real() const { return should_use_real_.has_value(); }

 protected:
  RirorerAgentResult run_prompt(const data::Prompt& prompt, const RirorerAgentRun& run) override;

 private:
  RirorerAgentPtr real_agent_;
  std::optional<ShouldUseRealCallback> should_use_real_;
};

}  // namespace rirorer::workflow
