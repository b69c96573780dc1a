#pragma once
// The vocabulary of pre-build validation: step names and outcomes, the
// classes of a failed step, the records of one step, one repository's
// pipeline, one repository's summary and a whole harness run, and the
// order in which failures are surfaced.
//
// Step names and outcomes are texts with named constants: the harness labels
// steps beyond the three ("ci_test", "deps_check"), and the texts reach the
// progress log and the prompts as they are. A failure class is a closed
// enumeration, made from its exact text or refused.
//
// Failure records are shared, not copied: a pipeline's `failures`, its
// `failure`, a summary's `failure_details` and a run's `failure` point at
// the same objects, so a class written into one (the aggregation
// reclassifies) is seen through all of them.
//
// | call             | gives                                                          |
// |------------------|----------------------------------------------------------------|
// | step_index       | 0 build, 1 test, 2 lint, 99 any other text                     |
// | failure_priority | (parkable ? 1 : 0, step_index, class rank); smaller sorts first |
// | unrunnable_reason| the operator's explanation of an unrunnable class; none else    |
// | failure_class_from_text | the class of exactly that text; core::InvalidValueError  |
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/core/enum_text.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::data {

// ---- step names and outcomes ----

using ValidationStep = std::string;
namespace validation_steps {
inline constexpr const char* BUILD = "build";
inline constexpr const char* TEST = "test";
inline constexpr const char* LINT = "lint";
}  // namespace validation_steps

using StepOutcome = std::string;
namespace step_outcomes {
inline constexpr const char* PASS = "pass";
inline constexpr const char* FAIL = "fail";
inline constexpr const char* SKIPPED = "skipped";
}  // namespace step_outcomes

// The CI test command's outcome in a pipeline result and a harness state.
namespace ci_outcomes {
inline constexpr const char* PASS = "pass";
inline constexpr const char* FAIL = "fail";
inline constexpr const char* ENV_BLOCKED = "env_blocked";
inline constexpr const char* NOT_RUN = "not_run";
}  // namespace ci_outcomes

// ---- failure classes ----

enum class FailureClass {
  CODE_ERROR,    // the command ran and failed because of the code under validation
  RECIPE_ERROR,  // the command itself was unable to run
  TIMEOUT,       // the command was killed at its time budget
  ENV_BLOCKED,   // the dev container failed to build or start; the command never ran
  PREEXISTING,   // an issue the change did not introduce
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::FailureClass> {
  using E = rirorer::data::FailureClass;
  static constexpr std::string_view type_name = "FailureClass";
  static constexpr EnumEntry<E> entries[] = {
      {E::CODE_ERROR, "CODE_ERROR", "code_error"},    {E::RECIPE_ERROR, "RECIPE_ERROR", "recipe_error"},
      {E::TIMEOUT, "TIMEOUT", "timeout"},             {E::ENV_BLOCKED, "ENV_BLOCKED", "env_blocked"},
      {E::PREEXISTING, "PREEXISTING", "preexisting"},
  };
};

namespace rirorer::data {

RIRORER_ENUM_EQUALS_TEXT(FailureClass);
RIRORER_ENUM_OSTREAM(FailureClass);

inline FailureClass failure_class_from_text(std::string_view text) { return core::from_text<FailureClass>(text); }

// Environment problems and pre-existing issues: a repository whose only
// failures are of these classes is parked (reported, not blocking).
inline const std::set<FailureClass> PARKABLE_FAILURE_CLASSES = {FailureClass::ENV_BLOCKED, FailureClass::PREEXISTING};
// The step's command did not run to its end, so the step was not validated.
inline const std::set<FailureClass> COMMAND_UNRUNNABLE_CLASSES = {FailureClass::RECIPE_ERROR,
                                                                  FailureClass::ENV_BLOCKED, FailureClass::TIMEOUT};
// The operator's explanation of a command that did not run, one per class
// of COMMAND_UNRUNNABLE_CLASSES, in this order.
inline const std::vector<std::pair<FailureClass, std::string>> UNRUNNABLE_REASON = {
    {FailureClass::RECIPE_ERROR,
     "the command itself could not run \u2014 it may be missing, misspelled, malformed, or the tool/binary is not "
     "installed in the container"},
    {FailureClass::ENV_BLOCKED, "the dev container could not build or start, so the command never executed"},
    {FailureClass::TIMEOUT, "the command was killed for exceeding its time budget before it could finish"},
};
std::optional<std::string> unrunnable_reason(FailureClass failure_class);

// The one-line progress messages of the harness, the step executor and the
// pre-warmer: the placeholder takes a short status text.
inline constexpr std::string_view HARNESS_STEP_MARKER = "Node Action: ---PRE-BUILD VALIDATION: {}---";

// The phase of the harness's entries in the progress log of the agent work folder.
inline constexpr const char* PRE_BUILD_VALIDATION_PHASE = "pre_build_validation";

// ---- records ----

// One failed validation step, as the fix and classification prompts get it.
struct StepFailureContext {
  ValidationStep step;
  std::string repo_name;
  std::string command;
  int exit_code = 0;
  std::string output_tail;
  std::string output_file;
  FailureClass failure_class = FailureClass::CODE_ERROR;
  bool output_file_missing = false;  // output_file did not exist when the failure was recorded
  bool operator==(const StepFailureContext&) const = default;
};
using StepFailure = std::shared_ptr<StepFailureContext>;

// One step run (or skipped, served from the cache, refused) in one repository.
struct RepoStepResult {
  std::string repo_name;
  StepOutcome outcome;
  std::optional<std::string> command;  // absent when no command applies
  std::optional<int> exit_code;        // absent when nothing ran
  std::string output_tail;
  std::string output_file;
  std::optional<FailureClass> failure_class;  // set when the outcome is "fail"
  bool output_file_missing = false;
  bool operator==(const RepoStepResult&) const = default;
};

// One repository's pass through its pipeline.
struct RepoPipelineResult {
  std::string repo_name;
  StepOutcome build = step_outcomes::SKIPPED;
  StepOutcome test = step_outcomes::SKIPPED;  // project tests and CI tests together
  StepOutcome lint = step_outcomes::SKIPPED;
  int tests_failed = 0;
  int tests_passed = 0;
  int tests_total = 0;
  std::optional<std::string> tests_command;
  std::optional<std::string> tests_summary;
  std::optional<std::string> ci_outcome = ci_outcomes::NOT_RUN;
  std::optional<std::string> ci_command;
  std::optional<std::string> ci_summary;
  std::vector<std::string> cached_steps;  // steps whose pass came from the success cache
  std::vector<StepFailure> failures;      // in the order recorded
  StepFailure failure;                    // the smallest failure_priority, first recorded on a tie
  bool operator==(const RepoPipelineResult&) const = default;
};

// One repository's line in the final summary.
struct RepoRunSummary {
  std::string repo_name;
  StepOutcome build;
  StepOutcome test;
  StepOutcome lint;
  std::optional<std::string> build_cmd;
  std::optional<std::string> test_cmd;
  std::optional<std::string> lint_cmd;
  std::vector<std::string> failures;  // one short text per failure
  std::string status;                 // "VALIDATED", "PARKED" or "FAILED"
  std::vector<StepFailure> failure_details;
  bool operator==(const RepoRunSummary&) const = default;
};

// What one harness run hands back to the node; an empty one is valid.
struct HarnessRunResult {
  bool all_green = false;
  bool needs_discovery = false;
  std::optional<ValidationStep> failed_step;
  StepFailure failure;
  std::vector<RepoRunSummary> repo_summaries;
  // No repository reached the "validated" verdict (none configured, or every
  // one parked): all green then means skipped, never passed.
  bool nothing_validated = false;
  // 32 lower-case hex digits of a random (version 4) UUID, drawn anew per record.
  std::string harness_run_id = utils::generate_unique_uuid(32);
  bool operator==(const HarnessRunResult&) const = default;
};

// ---- ordering ----

int step_index(std::string_view step);
std::tuple<int, int, int> failure_priority(const StepFailureContext& failure);

}  // namespace rirorer::data
