// The progress entry of a harness run, byte for byte as the progress log
// holds it: the defaults, a failure, the optional members, the CI outcome's
// stand-in, two runs, and the work folder made on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/harness_state.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/prebuild_progress_reporter.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;

// 2026-03-01T09:05:03.120500+00:00
const std::chrono::system_clock::time_point reporter_moment{std::chrono::microseconds{1772355903120500}};
// Fixed, so that the expected entries can be written out in full.
const std::string reporter_run_id = "0123456789abcdef0123456789abcdef";

// Returns the whole file, so comparing it also proves that there is exactly one entry and that it
// ends in a single newline.
std::string progress_log(const rirorer::testing::TempDir& workdir) { return workdir.read(".pelverin/progress.json"); }

// The work folder starts without a .pelverin folder, so reading the log back shows that the write
// created it. Unset text appears as null and empty collections as {} or [], with the members in
// alphabetical order. The moment has 120500 microseconds, which gives the six-digit fraction in
// "ts".
TEST(PrebuildProgressReporter, AllDefaultsWriteTheFixedMembersAndCreateTheFolder) {
  rirorer::testing::TempDir workdir;
  rirorer::testing::FakeClock clock(reporter_moment);
  PrebuildProgressReporter(workdir.str(), clock).write(reporter_run_id, data::HarnessState{});
  EXPECT_EQ(progress_log(workdir),
            R"j({"ci_tests": {"command": null, "outcome": "not_run", "summary": null}, "devcontainer_status": {}, )j"
            R"j("discovery": {}, "harness_run_id": "0123456789abcdef0123456789abcdef", "issues_fixed": [], )j"
            R"j("per_repo": {}, "phase": "pre_build_validation", "tests": {"background_outcome": null, )j"
            R"j("command": null, "failed": 0, "passed": 0, "skipped": 0, "summary": null, "total": 0}, )j"
            R"j("ts": "2026-03-01T09:05:03.120500+00:00", "validation": {"build": "skipped", "lint": "skipped"}})j"
            "\n");
}

TEST(PrebuildProgressReporter, AFailureIsWrittenWithItsClassTextAndTheStateAsItHolds) {
  rirorer::testing::TempDir workdir;
  // A whole second on purpose: the expected "ts" then has no fraction at all, not ".000000".
  rirorer::testing::FakeClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{1772355903}});
  data::HarnessState state;
  state.validation_build = "fail";
  state.validation_lint = "pass";
  state.tests_command = "npm test";
  state.tests_summary = "caf\u00e9 ok";
  state.tests_failed = 1;
  state.ci_outcome = "env_blocked";
  // web is given before api, but the expected entry lists api first, so the order of insertion
  // does not show. The null ci_outcome is written as null and not dropped.
  state.per_repo = {{"web", {{"build", "fail"}, {"ci_outcome", nullptr}}}, {"api", {{"build", "pass"}}}};
  state.devcontainer_status = {{"web", {{"container_up", false}}}};
  // Mixes a string and a number to show that the items keep their own types and their order.
  state.remaining_issues = {"lint left", 2};
  auto failure = std::make_shared<data::StepFailureContext>(
      data::StepFailureContext{.step = "build",
                               .repo_name = "web",
                               .command = "(container startup)",
                               .exit_code = 124,
                               .output_tail = "up failed",
                               .output_file = "/w/.pelverin/logs/web.log",
                               .failure_class = data::FailureClass::ENV_BLOCKED});

  PrebuildProgressReporter(workdir.str(), clock).write(reporter_run_id, state, failure);

  EXPECT_EQ(progress_log(workdir),
            R"j({"ci_tests": {"command": null, "outcome": "env_blocked", "summary": null}, )j"
            R"j("devcontainer_status": {"web": {"container_up": false}}, "discovery": {}, )j"
            R"j("failure": {"command": "(container startup)", "exit_code": 124, "failure_class": "env_blocked", )j"
            R"j("output_file": "/w/.pelverin/logs/web.log", "output_file_missing": false, "output_tail": "up failed", )j"
            R"j("repo_name": "web", "step": "build"}, "harness_run_id": "0123456789abcdef0123456789abcdef", )j"
            R"j("issues_fixed": [], "per_repo": {"api": {"build": "pass"}, "web": {"build": "fail", "ci_outcome": null}}, )j"
            R"j("phase": "pre_build_validation", "remaining_issues": ["lint left", 2], )j"
            R"j("tests": {"background_outcome": null, "command": "npm test", "failed": 1, "passed": 0, "skipped": 0, )j"
            "\"summary\": \"caf\u00e9 ok\", \"total\": 0}, "
            R"j("ts": "2026-03-01T09:05:03+00:00", "validation": {"build": "fail", "lint": "pass"}})j"
            "\n");
}

struct CiOutcomeTextCase {
  const char* name;
  // Optional, so that a missing outcome and an empty text are separate cases, although both are
  // written as "not_run".
  std::optional<std::string> outcome;
  const char* written;
  friend std::ostream& operator<<(std::ostream& os, const CiOutcomeTextCase& c) { return os << c.name; }
};

class ProgressCiOutcomeTest : public ::testing::TestWithParam<CiOutcomeTextCase> {};

// No clock is passed here, so the time is not fixed and the entry is read back and checked by
// member instead of byte for byte.
TEST_P(ProgressCiOutcomeTest, WritesNotRunForNullOrEmptyAndAnyOtherTextUnchanged) {
  const auto& c = GetParam();
  rirorer::testing::TempDir workdir;
  data::HarnessState state;
  state.ci_outcome = c.outcome;
  PrebuildProgressReporter(workdir.str()).write(reporter_run_id, state);
  const auto entry = context::read_last_phase_entry(workdir.path() / ".pelverin", "pre_build_validation");
  // Must stop the test when no entry was found, because the lines below dereference it.
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["ci_tests"]["outcome"], c.written);
  // Without a failure or remaining issues the keys are left out entirely, not written as null or
  // as an empty list.
  EXPECT_FALSE(entry->contains("failure"));
  EXPECT_FALSE(entry->contains("remaining_issues"));
}

// The text is not checked against a list of known outcomes: "weird" is written as it stands, and
// only null and empty text are replaced.
INSTANTIATE_TEST_SUITE_P(Outcomes, ProgressCiOutcomeTest,
                         ::testing::Values(CiOutcomeTextCase{"null", std::nullopt, "not_run"},
                                           CiOutcomeTextCase{"empty", "", "not_run"},
                                           CiOutcomeTextCase{"pass", "pass", "pass"},
                                           CiOutcomeTextCase{"fail", "fail", "fail"},
                                           CiOutcomeTextCase{"other_text", "weird", "weird"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One reporter writes twice, and the second write must add to the file and not replace it. Entries
// come back in the order written, so the later run is at index 1.
TEST(PrebuildProgressReporter, TwoRunsAppendTwoLinesAndTheLaterIsTheLastOfThePhase) {
  rirorer::testing::TempDir workdir;
  PrebuildProgressReporter reporter(workdir.str());
  // A default-made result brings its own run id. The two must differ, or the checks on the order
  // of the entries would pass in either order.
  const data::HarnessRunResult first;
  const data::HarnessRunResult second;
  reporter.write(first.harness_run_id, data::HarnessState{});
  reporter.write(second.harness_run_id, data::HarnessState{});
  const auto entries = context::read_progress_entries(workdir.path() / ".pelverin", "pre_build_validation");
  // Guards the indexing below, which needs both entries to be there.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(first.harness_run_id, second.harness_run_id);
  EXPECT_EQ(entries[0]["harness_run_id"], first.harness_run_id);
  EXPECT_EQ(entries[1]["harness_run_id"], second.harness_run_id);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
