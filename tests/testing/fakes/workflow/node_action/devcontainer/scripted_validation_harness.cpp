/*
 * Builds validation harnesses that play results from a shared HarnessScript. The factory stores
 * each request in the script and gives the new harness its index; the harness then logs its calls
 * there and returns the scripted results in turn.
 */
#include "testing/fakes/workflow/node_action/devcontainer/scripted_validation_harness.hpp"

#include <algorithm>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::testing {
namespace {

using workflow::node_action::HarnessRequest;

class ScriptedValidationHarness final : public workflow::node_action::ValidationHarness {
 public:
  ScriptedValidationHarness(std::shared_ptr<HarnessScript> script, std::size_t request)
      : script_(std::move(script)), request_(request) {}

  data::HarnessRunResult run() override {
    script_->calls.push_back("run");
    ++runs_;
    // Looked up by index because requests may grow and move its elements after this harness was
    // made. runs_ is already raised, so the hook sees 1 on the first run.
    if (script_->on_run) script_->on_run(script_->requests.at(request_), runs_);
    // Checked after the hook, which may thus still add the first result; on an empty list the
    // index below would wrap around.
    if (script_->runs.empty()) throw core::Error("the harness script has no run");
    // The last result repeats: with two results, runs 1, 2 and 3 return the first, second and
    // second. Each harness counts its own runs, so a new one starts at the first result again.
    return script_->runs.at(std::min<std::size_t>(runs_, script_->runs.size()) - 1);
  }

  void set_rerun_from(const data::ValidationStep& step, const std::optional<std::string>& repo_name) override {
    // A missing repo name is written as "*".
    script_->calls.push_back("set_rerun_from " + step + " " + repo_name.value_or("*"));
  }

 private:
  std::shared_ptr<HarnessScript> script_;
  std::size_t request_;
  int runs_ = 0;
};

}  // namespace

workflow::node_action::HarnessFactory scripted_harness_factory(std::shared_ptr<HarnessScript> script) {
  return [script](HarnessRequest request) -> std::unique_ptr<workflow::node_action::ValidationHarness> {
    script->requests.push_back(std::move(request));
    return std::make_unique<ScriptedValidationHarness>(script, script->requests.size() - 1);
  };
}

}  // namespace rirorer::testing
