#pragma once
// Test doubles for the task-graph builders: a node provider whose nodes run
// scripts and write down that they ran, and a phase middleware that writes
// down what it wraps and which phases run, in order.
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
#include "workflow/builder/node_provider.hpp"
#include "workflow/middleware/with_error_detection.hpp"
#include "workflow/state/rirorer_context.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::builder::testing {

using state::FixIssueGraphState;

// A node's behaviour: the state it sees and the number of its run (1, 2, ...).
using Script = std::function<FixTaskState(const FixTaskState& state, int run)>;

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

  int count(const std::string& phase) const {
    int n = 0;
    for (const auto& p : phases) n += p == phase ? 1 : 0;
    return n;
  }
};

// The counter keys of the retry-counter node, by name.
inline std::optional<int>& counter(FixTaskState& state, const std::string& key) {
  if (key == "start_app_retry_count") return state.start_app_retry_count;
  if (key == "ai_iteration_retry_count") return state.ai_iteration_retry_count;
  if (key == "rollback_retry_count") return state.rollback_retry_count;
  throw std::invalid_argument("unknown counter " + key);
}

class ScriptedProvider;

class ScriptedNode : public node_action::BaseNodeAction<FixTaskState> {
 public:
  ScriptedNode(NodeRequest request, Script script, std::vector<std::string>* ran)
      : request_(std::move(request)), script_(std::move(script)), ran_(ran) {}
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& = graph::RunConfig()) override {
    ++runs_;
    ran_->push_back(request_.graph_node);
    return script_ ? script_(state, runs_) : FixTaskState{};
  }
  const NodeRequest& request() const { return request_; }

 private:
  NodeRequest request_;
  Script script_;
  std::vector<std::string>* ran_;
  int runs_ = 0;
};

// Nodes by graph node name. A node without a script returns no update,
// except for the retry counters and the clean-up, which behave as the real
// ones do so that the routes see their counts.
class ScriptedProvider : public NodeProvider {
 public:
  std::map<std::string, Script> scripts;           // by graph node name
  bool dev_container = false;                      // offers the two optional steps
  std::set<std::string> repos_with_new_commits;
  bool start_errors = false;
  std::function<std::vector<core::Json>(int)> drift_records = [](int) { return std::vector<core::Json>{}; };

  std::vector<NodeRequest> requests;
  std::vector<std::string> ran;             // graph node names, in run order
  std::vector<std::string> recorder_wraps;  // "phase/prompt_name" at build time
  std::vector<std::string> recorded_runs;   // recorder phases at run time
  std::vector<std::string> asked_repos;
  std::vector<int> drift_iterations;

  FixTaskNodeObject node(const NodeRequest& request) override {
    requests.push_back(request);
    auto script = scripts.find(request.graph_node);
    if (script != scripts.end()) return std::make_shared<ScriptedNode>(request, script->second, &ran);
    return std::make_shared<ScriptedNode>(request, default_script(request), &ran);
  }

  FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                  const std::string& prompt_name) override {
    recorder_wraps.push_back(phase + "/" + prompt_name);
    return [this, inner, phase](const FixTaskState& state) {
      recorded_runs.push_back(phase);
      return inner->invoke(state);
    };
  }

  FixTaskNodeObject post_branch_setup_node() override {
    if (!dev_container) return nullptr;
    return node({.node_class = "DevContainerActivationNode", .graph_node = "post_branch_setup"});
  }
  FixTaskNodeObject prebuild_validation_node() override {
    if (!dev_container) return nullptr;
    return node({.node_class = "PrebuildValidationNode", .graph_node = "run_prebuild_validation"});
  }
  bool has_new_commits_on_target(const std::string& repo_name) override {
    asked_repos.push_back(repo_name);
    return repos_with_new_commits.count(repo_name) > 0;
  }
  bool has_start_errors() override { return start_errors; }
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override {
    drift_iterations.push_back(iteration);
    return drift_records(iteration);
  }

  int runs_of(const std::string& graph_node) const {
    int n = 0;
    for (const auto& name : ran) n += name == graph_node ? 1 : 0;
    return n;
  }
  const NodeRequest* request_for(const std::string& graph_node) const {
    for (const auto& request : requests)
      if (request.graph_node == graph_node) return &request;
    return nullptr;
  }

 private:
  static Script default_script(const NodeRequest& request) {
    if (request.node_class == "RetryCounterManagerNode") {
      return [retry = request.retry_key, reset = request.reset_counter_key](const FixTaskState& state, int) {
        FixTaskState update;
        if (retry) {
          FixTaskState copy = state;
          counter(update, *retry) = counter(copy, *retry).value_or(0) + 1;
          update.failure_state = state::clear_critical_failure(state);
        }
        if (reset) counter(update, *reset) = 0;
        return update;
      };
    }
    if (request.node_class == "CleanupStartAppNode") {
      return [](const FixTaskState& state, int) {
        FixTaskState update;
        update.failure_state = state::clear_critical_failure(state);
        if (state.cleanup_attempted.value_or(false)) return update;
        update.cleanup_attempted = true;
        update.start_app_retry_count = 0;
        return update;
      };
    }
    return nullptr;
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
