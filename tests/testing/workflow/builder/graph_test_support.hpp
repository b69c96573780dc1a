#pragma once
// Test doubles for the task-graph builders: a phase middleware that writes
// down what it wraps and which phases run, in order, and the states and
// scripts the graph tests feed the scripted node factories
// (scripted_node_factories.hpp).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "data/rirorer_task.hpp"
#include "testing/workflow/builder/scripted_node_factories.hpp"
#include "workflow/node_action/serves_graph_node.hpp"
#include "workflow/builder/fix_task_middleware.hpp"
#include "workflow/middleware/with_error_detection.hpp"
#include "workflow/state/rirorer_context.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::builder::testing {

using state::FixIssueGraphState;
using rirorer::testing::Script;

// What the middleware was asked to wrap while a graph was built.
struct WrapCall {
  std::string phase;
  bool error_detection = false;         // the node is the error-detection wrapper
  std::string error_detection_name;     // the name that wrapper carries
  bool error_detection_has_check = false;
};

// Records wraps (at build time) and phases (at run time).
class RecordingMiddleware {
 public:
  std::vector<WrapCall> wraps;
  std::vector<std::string> phases;

  FixTaskMiddlewareFunc func() {
    return [this](const std::string& phase, middleware::NodeOrAction<FixTaskState> node) -> FixTaskNodeFn {
      WrapCall call{phase};
      if (const auto* fn = std::get_if<FixTaskNodeFn>(&node)) {
        if (const auto* detection = middleware::error_detection_node_of<FixTaskState>(*fn)) {
          call.error_detection = true;
          call.error_detection_name = detection->node_name();
          call.error_detection_has_check = detection->has_check();
        }
      }
      wraps.push_back(call);
      return [this, phase, node = std::move(node)](const FixTaskState& state) {
        phases.push_back(phase);
        if (const auto* object = std::get_if<FixTaskNodeObject>(&node)) return (*object)->invoke(state);
        return std::get<FixTaskNodeFn>(node)(state);
      };
    };
  }

  // The same recording for a graph over another state record (the
  // pull-request graph's); node objects run through invoke(state).
  template <graph::GraphState S>
  middleware::PhaseUpdateMiddlewareFunc<S> for_state() {
    return [this](const std::string& phase, middleware::NodeOrAction<S> node) -> middleware::NodeFn<S> {
      wraps.push_back(WrapCall{phase});
      return [this, phase, node = std::move(node)](const S& state) {
        phases.push_back(phase);
        if (const auto* object = std::get_if<std::shared_ptr<graph::Node<S>>>(&node)) return (*object)->invoke(state);
        return std::get<middleware::NodeFn<S>>(node)(state);
      };
    };
  }

  int count(const std::string& phase) const {
    int n = 0;
    for (const auto& p : phases) n += p == phase ? 1 : 0;
    return n;
  }
};

// ---- states ------------------------------------------------------------------------------------

inline data::Error test_error(const std::string& text) {
  data::Error error;
  error.error = text;
  return error;
}

inline state::RirorerTaskPtr make_task(data::RirorerTaskType type, bool with_errors = true, bool allow_https = false) {
  auto task = std::make_shared<data::RirorerTask>();
  task->id = "task-1";
  task->type = type;
  task->errors = with_errors ? std::vector<data::Error>{test_error("login fails")} : std::vector<data::Error>{};
  task->allowHttps = allow_https;
  return task;
}

inline state::RirorerContextPtr make_context(std::vector<data::Error> test_errors,
                                             std::vector<data::Iteration> previous_iterations = {}) {
  state::RirorerContextOptionalFields optional;
  optional.user_input_previous_iterations = std::move(previous_iterations);
  return std::make_shared<const state::RirorerContext>(0, "login fails", std::vector<data::AffectedTestCase>{},
                                                                        std::move(test_errors), "",
                                                                        data::RepoDict<std::string>{}, optional);
}

inline data::Iteration iteration(std::string direct_request, std::optional<bool> update_pr_comments) {
  data::Iteration it;
  it.directRequest = std::move(direct_request);
  it.updatePrComments = update_pr_comments;
  return it;
}

// collect_context as the real node behaves for the routes: a fresh context
// with the state's test errors and a reset plan-lint loop.
inline Script collect_context_script(std::vector<data::Iteration> previous_iterations = {}) {
  return [previous_iterations](const FixTaskState& state, int) {
    FixTaskState update;
    update.rirorer_context = make_context(state.test_cases_run_errors.value_or(std::vector<data::Error>{}),
                                          previous_iterations);
    update.plan_lint_retry_count = 0;
    update.plan_lint_violations = std::optional<std::vector<std::string>>(std::vector<std::string>{});
    return update;
  };
}

// validate_plan failing on its first `failures` runs of every pass (a pass
// starts at plan_lint_retry_count 0), clean afterwards.
inline Script validate_plan_script(int failures) {
  return [failures](const FixTaskState& state, int) {
    const int current = state.plan_lint_retry_count.value_or(0);
    FixTaskState update;
    if (current < failures) {
      update.plan_lint_violations = std::optional<std::vector<std::string>>(std::vector<std::string>{"repo-b"});
      update.plan_lint_retry_count = current + 1;
    } else {
      update.plan_lint_violations = std::optional<std::vector<std::string>>(std::vector<std::string>{});
      update.plan_lint_retry_count = current;
    }
    return update;
  };
}

inline Script returns(FixTaskState update) {
  return [update](const FixTaskState&, int) { return update; };
}

inline Script throws_runtime_error(std::string text) {
  return [text](const FixTaskState&, int) -> FixTaskState { throw std::runtime_error(text); };
}

}  // namespace rirorer::workflow::builder::testing
