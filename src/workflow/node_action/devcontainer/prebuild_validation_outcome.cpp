/*
 * Judges a finished pre-build validation and returns an error text, or no value when the outcome
 * is acceptable. The agent's result is looked at first; only when it did not end early is the last
 * progress entry of the phase read. A recorded failure then settles the verdict alone, and without
 * one the entry's build, lint, test and CI members are checked in turn until one gives an error.
 * The small readers at the top treat a member of the wrong kind as absent, so damaged entries do
 * not throw. Nothing is kept between calls.
 */
#include "workflow/node_action/devcontainer/prebuild_validation_outcome.hpp"

#include <string>

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_outcome_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

// The member when the entry is an object and the member is an object; else
// an empty object (absent, null, empty or of another kind read alike).
const core::Json& outcome_object_member(const core::Json& record, const char* key) {
  // The function returns a reference, so the empty fallback has to be static to outlive the call.
  // A found member is a reference into the record, which the caller must keep alive.
  static const core::Json empty = core::Json::object();
  if (!record.is_object()) return empty;
  const auto found = record.find(key);
  return found != record.end() && found->is_object() ? *found : empty;
}

// The member's text when it is a non-empty text.
std::optional<std::string> outcome_text_member(const core::Json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

// The member when it is a number (a truth value is not one).
const core::Json* outcome_number_member(const core::Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? &*found : nullptr;
}

bool outcome_text_equals(const core::Json& record, const char* key, std::string_view expected) {
  const std::optional<std::string> text = outcome_text_member(record, key);
  return text && *text == expected;
}

// An absent or unknown class is not parkable, so such a failure is reported as an error and not
// silently accepted.
bool is_parkable_class(const std::optional<std::string>& failure_class) {
  if (!failure_class) return false;
  const auto parsed = core::try_from_text<data::FailureClass>(*failure_class);
  return parsed && data::PARKABLE_FAILURE_CLASSES.contains(*parsed);
}

// Reads the outcome directly and not through outcome_text_member, which would take an empty text
// or a number for absent. Here both are errors; only an absent or null outcome passes.
std::optional<std::string> ci_outcome_error(const core::Json& entry) {
  const core::Json& ci_tests = outcome_object_member(entry, "ci_tests");
  const auto found = ci_tests.find("outcome");
  if (found == ci_tests.end() || found->is_null()) return std::nullopt;
  if (found->is_string()) {
    const std::string& outcome = found->get_ref<const std::string&>();
    if (outcome == data::ci_outcomes::FAIL) return "CI tests failed (ci_tests.outcome=fail)";
    if (outcome == data::ci_outcomes::PASS || outcome == data::ci_outcomes::NOT_RUN ||
        outcome == data::ci_outcomes::ENV_BLOCKED) {
      return std::nullopt;
    }
    // Texts compare exactly, so "Pass" lands here and gives "Invalid or failing
    // ci_tests.outcome='Pass'".
    return "Invalid or failing ci_tests.outcome=" + core::py_repr(outcome);
  }
  return "Invalid or failing ci_tests.outcome=" + core::json_dumps(*found, {.ensure_ascii = false});
}

// Rules 4 to 9, over an entry without a blocking failure.
std::optional<std::string> entry_members_error(const core::Json& entry) {
  const core::Json& validation = outcome_object_member(entry, "validation");
  if (outcome_text_equals(validation, "build", data::step_outcomes::FAIL)) {
    return "Build step failed (validation.build=fail)";
  }
  if (outcome_text_equals(validation, "lint", data::step_outcomes::FAIL)) {
    return "Lint step failed (validation.lint=fail)";
  }
  const core::Json& tests = outcome_object_member(entry, "tests");
  // A count of 2 gives "Project tests failed (2 failure(s))", while 0 goes on to the next rule. A
  // count stored as text such as "2" is not a number and is passed over.
  if (const core::Json* failed = outcome_number_member(tests, "failed"); failed && failed->get<double>() > 0) {
    return "Project tests failed (" + core::py_repr(*failed) + " failure(s))";
  }
  for (const char* outcome : {"FAIL", "HANG"}) {
    if (outcome_text_equals(tests, "background_outcome", outcome)) {
      return std::string("Background test run ended with background_outcome=") + outcome;
    }
  }
  return ci_outcome_error(entry);
}

}  // namespace

std::optional<std::string> inspect_pre_build_validation_outcome(const std::string& workdir,
                                                                const RirorerAgentResult& agent_result) {
  // This comes before the entry is read, because an agent that stopped early may have left a green
  // entry from an earlier run.
  if (agent_result.terminated_early) {
    const std::string subtype = core::has_text(agent_result.result_subtype) ? *agent_result.result_subtype : "unknown";
    return "Agent terminated early (subtype=" + subtype + ") before completing pre-build validation";
  }
  const std::optional<core::Json> entry = context::read_last_phase_entry(context::get_pelverin_dir(workdir), PHASE);
  if (!entry) return "Missing pre_build_validation entry in progress.json (STEP 6 was not recorded)";
  const core::Json& failure = outcome_object_member(*entry, "failure");
  if (!failure.empty()) {
    // A parkable class returns at once, so a failed build or lint noted in the same entry is not
    // reported either.
    if (is_parkable_class(outcome_text_member(failure, "failure_class"))) return std::nullopt;
    return detail::_format_harness_failure(failure);
  }
  return entry_members_error(*entry);
}

namespace detail {

// Every missing member has a placeholder, so the message keeps its shape. A failure holding only
// step "test" and exit_code 1 gives "Pre-build validation test failed for repo unknown
// (failure_class=unknown, exit_code=1, command='(unknown command)')".
std::string _format_harness_failure(const core::Json& failure) {
  const core::Json* exit_code = outcome_number_member(failure, "exit_code");
  const std::string tail = core::py_strip(outcome_text_member(failure, "output_tail").value_or(""));
  std::string message = "Pre-build validation " + outcome_text_member(failure, "step").value_or("unknown") +
                        " failed for repo " + outcome_text_member(failure, "repo_name").value_or("unknown") +
                        " (failure_class=" + outcome_text_member(failure, "failure_class").value_or("unknown") +
                        ", exit_code=" + (exit_code ? core::py_repr(*exit_code) : std::string("None")) +
                        ", command=" +
                        core::py_repr(outcome_text_member(failure, "command").value_or("(unknown command)")) + ")";
  // The tail was stripped before this cut, so surrounding blanks do not count towards the 500
  // characters, and a tail of blanks alone adds no dangling colon.
  if (!tail.empty()) message += ": " + core::cut_code_points(tail, 500);
  return message;
}

}  // namespace detail
}  // namespace rirorer::workflow::node_action
