/*
 * Stands in for the real graph nodes with scripts and logs. A factory method passes through
 * make(), which shares one NodeCall between the `calls` list and the new node. When the node is
 * named, serve_as() writes the name into that record and picks the test's script; each invoke()
 * then logs the name in `ran` and runs the script. Scripts therefore have to be set before the
 * graph is built.
 */
#include "testing/workflow/builder/scripted_node_factories.hpp"

#include <stdexcept>
#include <utility>

#include "workflow/node_action/base_node_action.hpp"
#include "workflow/node_action/serves_graph_node.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::testing {
namespace {

class ScriptedNode final : public workflow::node_action::BaseNodeAction<FixTaskState>,
                           public workflow::node_action::ServesGraphNode {
 public:
  ScriptedNode(std::shared_ptr<NodeCall> call, Script default_script, ScriptedNodeFactories& owner)
      : call_(std::move(call)), script_(std::move(default_script)), owner_(owner) {}

  void serve_as(const std::string& graph_node) override {
    // The record is shared with the owner's `calls`, so call_for() can find this call from now on.
    call_->graph_node = graph_node;
    auto scripted = owner_.scripts.find(graph_node);
    // The script is copied here, so a later change to the owner's `scripts` does not reach this
    // node. Without an entry the default script stays.
    if (scripted != owner_.scripts.end()) script_ = scripted->second;
  }

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig&) override {
    ++runs_;
    // Logged before the script runs, so a run whose script throws still counts in runs_of().
    owner_.ran.push_back(call_->graph_node);
    return script_ ? script_(state, runs_) : FixTaskState{};
  }

 private:
  std::shared_ptr<NodeCall> call_;
  Script script_;
  // A plain reference that does not keep the owner alive: the factories object must outlive the
  // nodes it made.
  ScriptedNodeFactories& owner_;
  // Counts this node object's runs only; runs_of() adds up all nodes serving the same name.
  int runs_ = 0;
};

// A pull-request graph node that writes down its run.
class ScriptedPullRequestStep final : public workflow::node_action::BaseNodeAction<workflow::state::GitPRState> {
 public:
  ScriptedPullRequestStep(std::string method, std::vector<std::string>& ran) : method_(std::move(method)), ran_(ran) {}
  using graph::Node<workflow::state::GitPRState>::invoke;
  workflow::state::GitPRState invoke(const workflow::state::GitPRState&, const graph::RunConfig&) override {
    ran_.push_back(method_);
    return {};
  }

 private:
  std::string method_;
  std::vector<std::string>& ran_;
};

}  // namespace

// Returns a reference into `state`, so one lookup serves both reading and assigning. A key outside
// these three throws.
std::optional<int>& counter(FixTaskState& state, const std::string& key) {
  if (key == "start_app_retry_count") return state.start_app_retry_count;
  if (key == "ai_iteration_retry_count") return state.ai_iteration_retry_count;
  if (key == "rollback_retry_count") return state.rollback_retry_count;
  throw std::invalid_argument("unknown counter " + key);
}

workflow::builder::NodeFactories ScriptedNodeFactories::factories() {
  // Needs the object to be held by a shared_ptr already; on a stack object this throws
  // std::bad_weak_ptr.
  auto self = shared_from_this();
  return workflow::builder::NodeFactories{.repo = self,
                                          .core = self,
                                          .fix_issue = self,
                                          .agent = self,
                                          .rirorer = self,
                                          .pull_request = self,
                                          .questions = self};
}

FixTaskNodeObject ScriptedNodeFactories::make(NodeCall call, Script default_script) {
  auto recorded = std::make_shared<NodeCall>(std::move(call));
  calls.push_back(recorded);
  return std::make_shared<ScriptedNode>(recorded, std::move(default_script), *this);
}

FixTaskNodeObject ScriptedNodeFactories::post_branch_setup_node() {
  // Without dev_container the step is null and no call is recorded, so count_of() gives 0 for it.
  if (!dev_container) return nullptr;
  return workflow::node_action::serving(make({.method = "post_branch_setup"}), "post_branch_setup");
}

FixTaskNodeObject ScriptedNodeFactories::prebuild_validation_node(
    workflow::RirorerAgentPtr, std::shared_ptr<const workflow::customer_project_manager::CustomerProjectsManager>) {
  if (!dev_container) return nullptr;
  // Method and graph node names differ here: count_of() takes "prebuild_validation", while
  // `scripts`, runs_of() and call_for() take "run_prebuild_validation".
  return workflow::node_action::serving(make({.method = "prebuild_validation"}), "run_prebuild_validation");
}

FixTaskNodeObject ScriptedNodeFactories::cleanup_start_app() {
  return make({.method = "cleanup_start_app"}, [](const FixTaskState& state, int) {
    FixTaskState update;
    update.failure_state = workflow::state::clear_critical_failure(state);
    // Only the first clean-up resets the start counter. With start_app_retry_count at 3, the first
    // pass sets it to 0; a second pass sees cleanup_attempted and leaves the count out of its
    // update.
    if (state.cleanup_attempted.value_or(false)) return update;
    update.cleanup_attempted = true;
    update.start_app_retry_count = 0;
    return update;
  });
}

FixTaskNodeObject ScriptedNodeFactories::retry_counter_manager(std::optional<std::string> retry_key,
                                                               std::optional<std::string> reset_counter_key) {
  // The lambda takes its own copies of the keys because the originals are moved into the NodeCall
  // below.
  Script count = [retry = retry_key, reset = reset_counter_key](const FixTaskState& state, int) {
    FixTaskState update;
    if (retry) {
      // counter() needs a mutable state, so the old count is read from a copy.
      FixTaskState copy = state;
      // An unset counter reads as 0, so it becomes 1, and 2 becomes 3.
      counter(update, *retry) = counter(copy, *retry).value_or(0) + 1;
      update.failure_state = workflow::state::clear_critical_failure(state);
    }
    // Runs after the increment, so if both keys name the same counter it ends at 0.
    if (reset) counter(update, *reset) = 0;
    return update;
  };
  return make({.method = "retry_counter_manager", .retry_key = std::move(retry_key),
               .reset_counter_key = std::move(reset_counter_key)},
              std::move(count));
}

FixTaskNodeFn ScriptedNodeFactories::record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                                       const std::string& prompt_name) {
  // Noted while the graph is built; the phase goes into recorded_runs only when the returned
  // function runs, just before the inner node.
  recorder_wraps.push_back(phase + "/" + prompt_name);
  return [this, inner, phase](const FixTaskState& state) {
    recorded_runs.push_back(phase);
    return inner->invoke(state);
  };
}

FixTaskNodeObject ScriptedNodeFactories::collect_context(
    std::vector<workflow::node_action::ContextCollectorKind> collectors) {
  std::vector<std::string> names;
  for (const auto kind : collectors) names.emplace_back(core::to_text(kind));
  return make({.method = "collect_context", .collectors = std::move(names)});
}

ScriptedNodeFactories::GitPRNodeObject ScriptedNodeFactories::pull_request_step(std::string method) {
  return std::make_shared<ScriptedPullRequestStep>(std::move(method), ran);
}

ScriptedNodeFactories::GitPRNodeFn ScriptedNodeFactories::fix_commit_errors() {
  return [step = pull_request_step("fix_commit_errors")](const workflow::state::GitPRState& state) {
    return step->invoke(state);
  };
}

bool ScriptedNodeFactories::has_new_commits_on_target(const std::string& repo_name) {
  // The question is logged whatever the answer, so a test can check which repositories were asked
  // about, repeats included.
  asked_repos.push_back(repo_name);
  return repos_with_new_commits.count(repo_name) > 0;
}

std::vector<core::Json> ScriptedNodeFactories::read_fix_pr_comments_drift_records(int iteration) {
  drift_iterations.push_back(iteration);
  return drift_records(iteration);
}

int ScriptedNodeFactories::runs_of(const std::string& graph_node) const {
  int n = 0;
  for (const auto& name : ran) n += name == graph_node ? 1 : 0;
  return n;
}

const NodeCall* ScriptedNodeFactories::call_for(const std::string& graph_node) const {
  // Records whose node has not been named yet have an empty graph_node. The returned pointer stays
  // owned by `calls`.
  for (const auto& call : calls)
    if (call->graph_node == graph_node) return call.get();
  return nullptr;
}

int ScriptedNodeFactories::count_of(const std::string& method) const {
  int n = 0;
  // Counts factory calls, not runs: a node that was built but never reached counts too.
  for (const auto& call : calls) n += call->method == method ? 1 : 0;
  return n;
}

}  // namespace rirorer::testing
