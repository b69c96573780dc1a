#pragma once
// The two prompts of the fix road that carry the task's test-authoring
// guidance: investigate and plan, then implement the plan.
//
//   builder                      template               name                   effort
//   ---------------------------  ---------------------  ---------------------  ------
//   build_debug_and_plan_prompt  debug_and_plan_prompt  DEBUG_AND_PLAN_PROMPT  high
//   build_implement_prompt       implement_prompt       IMPLEMENT_PROMPT       high
// (both in the default category). Both templates' artifacts blocks are
// inlined from the work directory before filling.
//
// The debug-and-plan prompt lists the repositories, carries the guidance's
// planning section, and on a later iteration (the context's iterations
// above 0) the implementation status and the archived earlier attempts; a
// plan rejected by the plan lint is reported on every call unless an
// iteration was archived after it. Nothing is cached: every call reads the
// templates and the progress log anew.
#include <map>
#include <optional>
#include <string>

#include "data/prompt.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {

class TestAuthoringPrompts {
 public:
  explicit TestAuthoringPrompts(TestAuthoringGuidance test_authoring_guidance,
                                const PromptTemplates& templates = PromptTemplates::installed());

  data::Prompt build_debug_and_plan_prompt(const std::map<std::string, std::string>& local_dirs,
                                           const std::string& workdir,
                                           const state::RirorerContext* rirorer_context = nullptr) const;
  data::Prompt build_implement_prompt(const state::RirorerContext& rirorer_context, const std::string& workdir) const;

 private:
  TestAuthoringGuidance test_authoring_guidance_;
  const PromptTemplates& templates_;
};

}  // namespace rirorer::workflow::prompts
