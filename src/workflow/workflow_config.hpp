#pragma once
// The run-wide workflow configuration: a small JSON file with five optional
// keys that switches parts of every task's workflow on or off.
//
//   auto config = std::make_shared<WorkflowConfig>(load_config(options.config_file));
//
// One record serves the whole run; it is loaded once at start-up and shared
// by every task and follow-up of the run.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "workflow/startup_app_strategy.hpp"

namespace rirorer::workflow {

struct WorkflowConfig {
  // The customer's application runs before the task starts: the graph
  // neither starts nor stops it.
  bool app_already_started = false;
  // Test-run results never send the graph back to the coding agent.
  bool ignore_check_test_cases_run_errors = false;
  // False: the task's repositories are already in place and are not cloned.
  bool clone_repository = true;
  StartupAppStrategy startup_strategy = StartupAppStrategy::USING_DOCKER_COMPOSE;
  // Accepted for compatibility; nothing reads it.
  bool documentation_mode = false;

  bool operator==(const WorkflowConfig&) const = default;
};

using WorkflowConfigPtr = std::shared_ptr<WorkflowConfig>;

// Reads the configuration file. No file: the defaults, without touching the
// file system. The file must hold one JSON object whose keys are among the
// five field names: the flags as JSON booleans, startup_strategy as the exact
// name of a StartupAppStrategy member. Failures reach the caller:
//   - the file cannot be opened: the file system's error;
//   - not UTF-8: core::DecodeError; empty or malformed JSON, or a document
//     that is not an object: core::InvalidValueError;
//   - an unknown key, or a value of the wrong JSON type: core::InvalidValueError
//     naming the key;
//   - a startup_strategy text that names no member: core::KeyError naming it.
WorkflowConfig load_config(const std::optional<std::string>& file);

// "WorkflowConfig(app_already_started=False, ..., startup_strategy=USING_DOCKER_COMPOSE, ...)".
std::string repr(const WorkflowConfig& config);
std::ostream& operator<<(std::ostream& os, const WorkflowConfig& config);

}  // namespace rirorer::workflow
