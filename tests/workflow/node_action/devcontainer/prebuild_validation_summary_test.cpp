// The pre-build validation node's final summary and its banner of commands
// that never ran.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;
using data::FailureClass;
using rirorer::testing::LogCapture;

// Captures what the node logs for a list of RepoRunSummary values and compares it with the full
// expected text. summary_lines calls the summary first and the banner second, so a banner, which
// is one record with line breaks inside, is the last line; the banner tests rely on that by
// reading back(). The class in each failure detail decides whether the failure enters the banner
// and which reason is printed.
constexpr const char* kSummaryLogger = "rirorer.workflow.node_action.devcontainer.prebuild_validation_node";
// The round brackets matter: with braces the string would be built from a list of two characters
// instead of 72 equal signs. It must also stay above kBannerHead, which copies it during
// initialisation in file order.
const std::string kRule(72, '=');

data::StepFailure summary_detail(std::string step, FailureClass failure_class, std::string command,
                                 std::string output_tail = "") {
  // The name differs from those of the summaries on purpose of the check: the banner prints
  // repo=api, so it takes the name from the summary and not from the detail.
  return std::make_shared<data::StepFailureContext>(data::StepFailureContext{.step = std::move(step),
                                                                             .repo_name = "detail-name",
                                                                             .command = std::move(command),
                                                                             .exit_code = 1,
                                                                             .output_tail = std::move(output_tail),
                                                                             .failure_class = failure_class});
}

// The capture lives for one call, so each call starts with an empty log.
std::vector<std::string> summary_lines(const std::vector<data::RepoRunSummary>& summaries) {
  LogCapture log(kSummaryLogger);
  detail::_log_final_summary(summaries);
  detail::_warn_unrunnable_commands(summaries);
  return log.lines();
}

// The leading line break puts the first rule on a line of its own, after any prefix the log
// prints. Neighbouring literals without a plus are joined by the compiler before the additions
// run.
const std::string kBannerHead = "\n" + kRule +
                                "\n\u26a0\ufe0f  PRE-BUILD VALIDATION WARNING \u2014 A COMMAND COULD NOT BE RUN\n" +
                                kRule +
                                "\nOne or more build/test/lint commands did NOT actually execute (this is\n"
                                "not a code/test failure \u2014 the command or its environment could not run),\n"
                                "so the step below was NOT validated. The phase does not fail on this:\n\n";

// Without repositories even the FINAL SUMMARY heading is left out.
TEST(PrebuildValidationSummary, AnEmptyListLogsNothing) { EXPECT_TRUE(summary_lines({}).empty()); }

TEST(PrebuildValidationSummary, CodeErrorsGiveTheSummaryWithoutABanner) {
  // Both classes here belong to commands that did run, so they call for no banner. The failures
  // texts are printed joined by a comma, independently of failure_details.
  const data::RepoRunSummary web{.repo_name = "web",
                                 .build = "pass",
                                 .test = "fail",
                                 .lint = "skipped",
                                 .build_cmd = "npm run build",
                                 .test_cmd = "npm test",
                                 .lint_cmd = "none",
                                 .failures = {"test: code_error", "lint: preexisting"},
                                 .status = "FAILED",
                                 .failure_details = {summary_detail("test", FailureClass::CODE_ERROR, "npm test"),
                                                     summary_detail("lint", FailureClass::PREEXISTING, "eslint")}};
  // An empty test_cmd and an unset lint_cmd both print as (none), whereas the literal none of the
  // other repository is printed as it stands. Without failures there is no failures line.
  const data::RepoRunSummary api{.repo_name = "api", .build = "pass", .test = "pass", .lint = "pass",
                                 .build_cmd = "make", .test_cmd = "", .status = "VALIDATED"};
  const std::string m = "DEBUG_UI Node Action: ---PRE-BUILD VALIDATION: ";
  // ElementsAre matches the complete list, so an added banner would fail here, as would
  // repositories out of their given order.
  EXPECT_THAT(summary_lines({api, web}),
              ElementsAre(m + "FINAL SUMMARY (per repo)---", m + "  api: VALIDATED---",
                          m + "    build: pass \u2014 make---", m + "    test: pass \u2014 (none)---",
                          m + "    lint: pass \u2014 (none)---", m + "  web: FAILED---",
                          m + "    build: pass \u2014 npm run build---", m + "    test: fail \u2014 npm test---",
                          m + "    lint: skipped \u2014 none---",
                          m + "    failures: test: code_error, lint: preexisting---"));
}

TEST(PrebuildValidationSummary, TheBannerListsEveryCommandThatNeverRan) {
  const std::string tail_of_1000(1000, 'x');
  // The code_error detail between the other two must be skipped along with its output. Runs of
  // white space shrink to one blank and the ends are trimmed, so the first tail becomes "container
  // down"; the tail of 1000 characters is cut to 300.
  const data::RepoRunSummary api{
      .repo_name = "api",
      .build = "fail",
      .test = "skipped",
      .lint = "fail",
      .status = "PARKED",
      .failure_details = {summary_detail("build", FailureClass::ENV_BLOCKED, "", "  container\n\tdown  \n"),
                          summary_detail("test", FailureClass::CODE_ERROR, "npm test", "ignored"),
                          summary_detail("lint", FailureClass::TIMEOUT, "eslint .", tail_of_1000)}};
  // A tail of nothing but white space is empty after trimming, so this entry gets no output line
  // at all.
  const data::RepoRunSummary web{
      .repo_name = "web",
      .build = "fail",
      .test = "skipped",
      .lint = "skipped",
      .status = "FAILED",
      .failure_details = {summary_detail("build", FailureClass::RECIPE_ERROR, "mkae", " \n\t ")}};
  const std::vector<std::string> lines = summary_lines({api, web});
  // back() on an empty vector is undefined, so the test has to stop here.
  ASSERT_FALSE(lines.empty());
  // Details from all repositories share one banner, in the order given. Each entry ends with a
  // blank line whether or not it has output, and the closing rule follows the last one.
  EXPECT_EQ(lines.back(),
            "WARN_UI " + kBannerHead +
                "  \u2022 repo=api step=build class=env_blocked\n"
                "      command: (none)\n"
                "      why: the dev container could not build or start, so the command never executed\n"
                "      output: container down\n\n"
                "  \u2022 repo=api step=lint class=timeout\n"
                "      command: eslint .\n"
                "      why: the command was killed for exceeding its time budget before it could finish\n"
                "      output: " + std::string(300, 'x') + "\n\n"
                "  \u2022 repo=web step=build class=recipe_error\n"
                "      command: mkae\n"
                "      why: the command itself could not run \u2014 it may be missing, misspelled, malformed, or the "
                "tool/binary is not installed in the container\n\n" + kRule);
}

TEST(PrebuildValidationSummary, TailsAreCutAt300CharactersNotBytes) {
  std::string tail;
  // Each step adds one character of two UTF-8 bytes, 800 bytes in total. A cut at 300 bytes would
  // keep only 150 characters; the right result has 300 characters in 600 bytes.
  for (int i = 0; i < 400; ++i) tail += "\xc3\xa9";
  const data::RepoRunSummary api{.repo_name = "api", .build = "fail", .test = "skipped", .lint = "skipped",
                                 .status = "FAILED",
                                 .failure_details = {summary_detail("build", FailureClass::TIMEOUT, "make", tail)}};
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\xc3\xa9";
  // The label before and the rule after belong to the match, so a longer tail or an added ellipsis
  // would fail.
  EXPECT_THAT(summary_lines({api}).back(), ::testing::HasSubstr("      output: " + expected + "\n\n" + kRule));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
