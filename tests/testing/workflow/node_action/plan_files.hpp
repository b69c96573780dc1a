#pragma once
// The coding agent's plan files for tests of the plan-lint loop: an analysis
// that names api/a.ts as a consumer to change, plans that do or do not cover
// it, and the plan lint over the one repository "acme/api" (folder /w/api).
#include <memory>
#include <string>
#include <vector>

#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/plan_lint/fake_lint_project.hpp"

namespace rirorer::testing {

inline constexpr const char* kAnalysis = ".pelverin/debug_analysis.json";
inline constexpr const char* kPlan = ".pelverin/implementation_plan.json";

// An analysis that names `file` of `repo` (api/a.ts of "api" unless told) as
// a consumer to change.
inline std::string analysis_text(const std::string& repo = "api", const std::string& file = "api/a.ts") {
  return core::Json{{"created_at", "t"},
              {"fix_classification", "wrong_value"},
              {"root_cause", "r"},
              {"details_markdown", "d"},
              {"cross_repo_consumers",
               core::Json::array({{{"change_subject", "S"},
                             {"change_subject_kind", "type"},
                             {"change_intent", "optional_propagation"},
                             {"missing_in", core::Json::array({{{"repo", repo},
                                                          {"runtime_semantics", "full-runtime"},
                                                          {"verified_by", "a.ts:1"},
                                                          {"consumer_symbols",
                                                           core::Json::array({{{"file", file},
                                                                         {"symbol", "handler"},
                                                                         {"behavior", "b"},
                                                                         {"side_effect", "persistence"},
                                                                         {"needs_change", true}}})}}})}}})}}
      .dump();
}

inline std::string with_unknown_field() {
  core::Json analysis = core::Json::parse(analysis_text());
  analysis["surprise"] = 1;
  return analysis.dump();
}

// A plan that changes `files`.
inline std::string plan_text(const std::vector<std::string>& files) {
  return core::Json{{"created_at", "t"},
              {"summary", "s"},
              {"test_strategy", "tdd"},
              {"planned_changes", core::Json::array({{{"id", "c1"},
                                                {"category", "fix"},
                                                {"files", files},
                                                {"modification", "m"},
                                                {"rationale", "r"}}})}}
      .dump();
}

inline std::shared_ptr<const services::plan_lint::PlanLintService> api_lint() {
  return std::make_shared<const services::plan_lint::PlanLintService>(
      services::plan_lint::LintProjects{rirorer::testing::lint_project("acme/api", "api", "/w/api")});
}

}  // namespace rirorer::testing
