// The verdict on a pre-build validation from the agent's result and the
// last entry of the phase in the progress log.
#include "workflow/node_action/devcontainer/prebuild_validation_outcome.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_outcome_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

using core::Json;

// By default this is a turn that finished normally, so the progress log alone decides. The texts
// and changes stay empty, as these cases are about the subtype and the early end.
RirorerAgentResult outcome_agent_result(bool terminated_early = false,
                                        std::optional<std::string> subtype = std::nullopt) {
  return {.messages = {},
          .ai_result_changes = state::AiResultChanges("", "", {}),
          .result_subtype = std::move(subtype),
          .terminated_early = terminated_early};
}

// The baseline from which the cases differ in one or two members. It has no failure member at all,
// and its background outcome is an explicit null.
Json passing_entry() {
  return Json::parse(R"({"phase": "pre_build_validation", "validation": {"build": "pass", "lint": "pass"},
                         "tests": {"failed": 0, "background_outcome": null},
                         "ci_tests": {"outcome": "pass"}})");
}

Json entry_with(const std::string& patch_json) {
  Json entry = passing_entry();
  // A JSON merge patch removes a member whose patch value is null. {"ci_tests": null} therefore
  // drops the whole object, and an explicit null has to be set through entry_setting instead.
  entry.merge_patch(Json::parse(patch_json));
  return entry;
}

// The passing entry with one member set, null included.
Json entry_setting(const std::string& pointer, Json value) {
  Json entry = passing_entry();
  // Indexing with a pointer creates a member that is not there yet, so "/failure" works although
  // the passing entry has none.
  entry[Json::json_pointer(pointer)] = std::move(value);
  return entry;
}

// The output tail has leading spaces and a closing line break on purpose: the expected verdict
// ends in ": 3 failing", which shows the trimming.
const char* const kWorkedFailure =
    R"({"failure": {"step": "test", "repo_name": "web", "failure_class": "code_error", "exit_code": 1,
                    "command": "npm test", "output_tail": "  3 failing\n"}})";

// An unset expectation means that the validation is accepted; a text is the exact complaint.
struct ValidationOutcomeCase {
  const char* name;
  std::vector<Json> entries;  // appended in order
  RirorerAgentResult agent_result;
  std::optional<std::string> expected;
};

// The rules are tried in order and the first that applies gives the verdict. An early end wins
// even over a passing entry, and a missing entry comes next. A parked failure then accepts the
// entry, any other recorded failure is reported, and only without one do the validation, test and
// CI members count.
TEST(PrebuildValidationOutcome, FirstDecidingRuleGivesTheVerdict) {
  const std::string missing = "Missing pre_build_validation entry in progress.json (STEP 6 was not recorded)";
  const std::string worked = "Pre-build validation test failed for repo web (failure_class=code_error, exit_code=1, "
                             "command='npm test'): 3 failing";
  // For CI, an absent or null outcome, pass, not_run and env_blocked are accepted, and fail has
  // its own text. The other values tried are reported as invalid: text in single quotes, other
  // kinds in their JSON form, such as 3 or ["x"]. Members of the wrong kind count as absent, so
  // "failed": "3" is no failure. A failure object whose class is a list is still a failure, but it
  // cannot be parked and prints as unknown.
  const std::vector<ValidationOutcomeCase> cases{
      {"passing entry", {passing_entry()}, outcome_agent_result(), std::nullopt},
      {"ended early, no subtype, passing entry", {passing_entry()}, outcome_agent_result(true),
       "Agent terminated early (subtype=unknown) before completing pre-build validation"},
      {"ended early, empty subtype", {}, outcome_agent_result(true, ""),
       "Agent terminated early (subtype=unknown) before completing pre-build validation"},
      {"ended early with subtype", {}, outcome_agent_result(true, "error_max_turns"),
       "Agent terminated early (subtype=error_max_turns) before completing pre-build validation"},
      {"no log", {}, outcome_agent_result(), missing},
      {"only other phases", {Json{{"phase", "implement"}}}, outcome_agent_result(), missing},
      {"last entry counts: failing then passing", {entry_with(kWorkedFailure), passing_entry()},
       outcome_agent_result(), std::nullopt},
      {"last entry counts: passing then failing", {passing_entry(), entry_with(kWorkedFailure)},
       outcome_agent_result(), worked},
      {"parked env_blocked forgives a failed build",
       {entry_with(R"({"failure": {"failure_class": "env_blocked"}, "validation": {"build": "fail"}})")},
       outcome_agent_result(), std::nullopt},
      {"parked preexisting forgives failed CI",
       {entry_with(R"({"failure": {"failure_class": "preexisting"}, "ci_tests": {"outcome": "fail"}})")},
       outcome_agent_result(), std::nullopt},
      {"recipe_error reported whatever else",
       {entry_with(R"({"failure": {"step": "lint", "repo_name": "api", "failure_class": "recipe_error",
                                   "exit_code": 127, "command": "eslint ."}, "validation": {"build": "fail"}})")},
       outcome_agent_result(),
       "Pre-build validation lint failed for repo api (failure_class=recipe_error, exit_code=127, "
       "command='eslint .')"},
      {"null failure lets the members decide",
       {[] {
         // The null is set by pointer because a merge patch would drop the member. The failed
         // build must then be reported, which shows that a null failure neither counts as a
         // failure nor hides the other members.
         Json entry = entry_setting("/failure", nullptr);
         entry["validation"]["build"] = "fail";
         return entry;
       }()},
       outcome_agent_result(), "Build step failed (validation.build=fail)"},
      {"empty failure lets the members decide", {entry_with(R"({"failure": {}, "validation": {"lint": "fail"}})")},
       outcome_agent_result(), "Lint step failed (validation.lint=fail)"},
      {"tests failed 2", {entry_with(R"({"tests": {"failed": 2}})")}, outcome_agent_result(),
       "Project tests failed (2 failure(s))"},
      {"tests failed null", {entry_setting("/tests/failed", nullptr)}, outcome_agent_result(), std::nullopt},
      {"background HANG", {entry_with(R"({"tests": {"background_outcome": "HANG"}})")}, outcome_agent_result(),
       "Background test run ended with background_outcome=HANG"},
      {"background fail in lower case", {entry_with(R"({"tests": {"background_outcome": "fail"}})")},
       outcome_agent_result(), std::nullopt},
      {"CI fail", {entry_with(R"({"ci_tests": {"outcome": "fail"}})")}, outcome_agent_result(),
       "CI tests failed (ci_tests.outcome=fail)"},
      {"CI timeout", {entry_with(R"({"ci_tests": {"outcome": "timeout"}})")}, outcome_agent_result(),
       "Invalid or failing ci_tests.outcome='timeout'"},
      {"CI empty text", {entry_with(R"({"ci_tests": {"outcome": ""}})")}, outcome_agent_result(),
       "Invalid or failing ci_tests.outcome=''"},
      {"CI number", {entry_with(R"({"ci_tests": {"outcome": 3}})")}, outcome_agent_result(),
       "Invalid or failing ci_tests.outcome=3"},
      {"CI truth value in its JSON form", {entry_with(R"({"ci_tests": {"outcome": true}})")}, outcome_agent_result(),
       "Invalid or failing ci_tests.outcome=true"},
      {"CI list in its JSON form", {entry_with(R"({"ci_tests": {"outcome": ["x"]}})")}, outcome_agent_result(),
       "Invalid or failing ci_tests.outcome=[\"x\"]"},
      {"CI absent", {entry_with(R"({"ci_tests": null})")}, outcome_agent_result(), std::nullopt},
      {"CI null", {entry_setting("/ci_tests/outcome", nullptr)}, outcome_agent_result(), std::nullopt},
      {"CI not_run", {entry_with(R"({"ci_tests": {"outcome": "not_run"}})")}, outcome_agent_result(), std::nullopt},
      {"CI env_blocked", {entry_with(R"({"ci_tests": {"outcome": "env_blocked"}})")}, outcome_agent_result(),
       std::nullopt},
      {"wrong-kind members count as absent",
       {entry_with(R"({"failure": ["x"], "validation": "fail", "tests": {"failed": "3", "background_outcome": 1}})")},
       outcome_agent_result(), std::nullopt},
      {"wrong-kind failure class is not parkable",
       {entry_with(R"({"failure": {"failure_class": ["env_blocked"], "step": 3}})")}, outcome_agent_result(),
       "Pre-build validation unknown failed for repo unknown (failure_class=unknown, exit_code=None, "
       "command='(unknown command)')"},
  };
  for (const ValidationOutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own directory, since an entry left by an earlier case would otherwise
    // count as the last one. A case without entries leaves the log unwritten.
    rirorer::testing::TempDir work;
    for (const Json& entry : c.entries) context::append_progress_entry(work.path() / ".pelverin", entry);
    EXPECT_EQ(inspect_pre_build_validation_outcome(work.str(), c.agent_result), c.expected);
  }
}

// Calls the formatter directly with the failure object, not with the whole entry, to cover its
// fallbacks and the length limit.
TEST(PrebuildValidationOutcome, FormatsAHarnessFailureOnOneLine) {
  struct Case {
    const char* name;
    std::string failure_json;
    std::string expected;
  };
  // Exit code 0 is printed as 0; only a missing or null code gives None. A command that contains a
  // single quote is put in double quotes, and a tail of nothing but white space adds no colon. The
  // long tail is trimmed first and then cut to its first 500 characters, not bytes: 250 + 1 + 249,
  // where the one in the middle takes two bytes, so the kept text is 501 bytes long.
  const Case cases[] = {
      {"worked example", Json::parse(kWorkedFailure)["failure"].dump(),
       "Pre-build validation test failed for repo web (failure_class=code_error, exit_code=1, command='npm test'): "
       "3 failing"},
      {"nothing known", "{}",
       "Pre-build validation unknown failed for repo unknown (failure_class=unknown, exit_code=None, "
       "command='(unknown command)')"},
      {"exit code 0 and a quote in the command",
       R"({"step": "build", "repo_name": "api", "failure_class": "timeout", "exit_code": 0, "command": "echo 'hi'",
           "output_tail": "   \n\t "})",
       "Pre-build validation build failed for repo api (failure_class=timeout, exit_code=0, command=\"echo 'hi'\")"},
      {"null exit code, tail cut at 500 characters",
       R"({"step": "lint", "exit_code": null, "command": "", "output_tail": "  )" + std::string(250, 'y') +
           "\xc3\xa9" + std::string(349, 'z') + R"(  "})",
       "Pre-build validation lint failed for repo unknown (failure_class=unknown, exit_code=None, "
       "command='(unknown command)'): " +
           std::string(250, 'y') + "\xc3\xa9" + std::string(249, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::_format_harness_failure(Json::parse(c.failure_json)), c.expected);
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
