// The step executor over the shared fake manager's run results and real
// output files: the classification table with its marker lines, the log
// reading, the CI outcome with and without a baseline verifier, and the
// failure record of a step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "support/process/unique_fd.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/prebuild_step_executor.hpp"

namespace rirorer::workflow::node_action {
namespace {

using data::FailureClass;
using services::devcontainer::ExecResult;
using ::testing::ElementsAre;

// Has to equal the name the step executor logs under, or the captures below would miss its lines.
constexpr const char* executor_logger_name = "rirorer.workflow.node_action.devcontainer.prebuild_step_executor";
// Holds two phrases that mark an unavailable container, and either one is enough on its own. It is
// defined above the tables that use it, because strings at this level are built in the order they
// appear.
const std::string build_failed_message = "Devcontainer build failed for repo 'api'. This repo is unavailable.";

struct ClassifyCase {
  const char* name;
  const char* step;
  ExecResult run;
  // Unset means that the run names no output file, which differs from a file that is empty.
  std::optional<std::string> file_content;  // written at the run's output file
  // Unset means the step passes; the test derives the expected outcome from this field and not
  // from the exit code.
  std::optional<FailureClass> failure_class;
  const char* marker;
  friend std::ostream& operator<<(std::ostream& os, const ClassifyCase& c) { return os << c.name; }
};

class StepClassificationTest : public ::testing::TestWithParam<ClassifyCase> {};

// Runs one step with a scripted result and checks the three products together: the call made to
// the manager, the step result, and the two log lines, with the start line before the marker.
TEST_P(StepClassificationTest, DecidesTheClassAndLogsTheMarker) {
  const auto& c = GetParam();
  rirorer::testing::TempDir dir;
  // The case is const and shared, so the repository name and the file path go into a copy. The
  // manager's callback refers to this copy, which lives until the end of the test.
  ExecResult run = c.run;
  run.repo = "api";
  if (c.file_content) run.output_file = dir.write("run.log", *c.file_content).string();
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api");
  manager->on_run_in_repo = [&](const std::string&, const std::string&) { return run; };
  const PrebuildStepExecutor executor(manager);
  rirorer::testing::LogCapture log(executor_logger_name, logging::DEBUG_UI);

  const data::RepoStepResult result = executor.execute("api", "make it", 300, c.step);

  // The recorded call ends in a space after the timeout, and the expected text has to keep it.
  EXPECT_THAT(manager->calls(), ElementsAre("run_in_repo api make it 300 "));
  EXPECT_EQ(result.failure_class, c.failure_class);
  // An exit code of 0 does not make a pass by itself: with the build-failed text in the log, the
  // same run ends as "fail" while its exit code is still reported as 0.
  EXPECT_EQ(result.outcome, c.failure_class ? "fail" : "pass");
  EXPECT_EQ(result.exit_code, c.run.exit_code);
  EXPECT_EQ(result.command, "make it");
  EXPECT_EQ(result.output_file, run.output_file);
  // Holds for all cases, since a run here either names no file or names one that was just written.
  EXPECT_FALSE(result.output_file_missing);
  EXPECT_THAT(log.messages(), ElementsAre(std::string("PrebuildValidationHarness: ") + c.step +
                                              " repo='api' cmd='make it'",
                                          std::string("Node Action: ---PRE-BUILD VALIDATION: ") + c.marker + "---"));
}

// Builds a run result without repository or file, which the test adds. The reason stays unset
// unless given, so a case can test exit code and text alone.
ExecResult exit_with(int exit_code, std::string tail = "", std::optional<std::string> reason = std::nullopt) {
  return {.exit_code = exit_code, .output_tail = std::move(tail), .failure_reason = std::move(reason)};
}

// The order of the rules shows where two could apply. Signs of a failed container start come
// first, so exit 124 with "devcontainer_up_failed" is ENV_BLOCKED and not TIMEOUT. A timeout
// reason counts even with exit 0. Exit 127 and start-up blocker texts give RECIPE_ERROR. A log
// without tests is a RECIPE_ERROR for the step "test" alone; "build" and "ci_test" pass with it.
// Other non-zero exits fall through to CODE_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Rules, StepClassificationTest,
    ::testing::Values(
        ClassifyCase{"exit_zero_with_build_failed_text", "build", exit_with(0, build_failed_message), std::nullopt,
                     FailureClass::ENV_BLOCKED, "CONTAINER START FAILED repo=api step=build exit=0"},
        ClassifyCase{"build_failed_text_in_the_file_any_case", "test", exit_with(0), "DEVCONTAINER BUILD FAILED\n",
                     FailureClass::ENV_BLOCKED, "CONTAINER START FAILED repo=api step=test exit=0"},
        ClassifyCase{"up_failed_before_timeout", "build", exit_with(124, "", "devcontainer_up_failed"), std::nullopt,
                     FailureClass::ENV_BLOCKED, "CONTAINER START FAILED repo=api step=build exit=124"},
        ClassifyCase{"build_wait_failed", "lint", exit_with(124, "", "build_wait_failed"), std::nullopt,
                     FailureClass::ENV_BLOCKED, "CONTAINER START FAILED repo=api step=lint exit=124"},
        ClassifyCase{"build_class_as_reason_caught_by_text", "build",
                     exit_with(1, build_failed_message, "devcontainer_build"), build_failed_message + "\n",
                     FailureClass::ENV_BLOCKED, "CONTAINER START FAILED repo=api step=build exit=1"},
        ClassifyCase{"timeout_reason_with_exit_zero", "build", exit_with(0, "", "command_timeout"), std::nullopt,
                     FailureClass::TIMEOUT, "BUILD FAIL repo=api class=timeout exit=0"},
        ClassifyCase{"exit_124", "test", exit_with(124, "Command timed out after 300s"), std::nullopt,
                     FailureClass::TIMEOUT, "TEST FAIL repo=api class=timeout exit=124"},
        ClassifyCase{"exit_127_build", "build", exit_with(127), std::nullopt, FailureClass::RECIPE_ERROR,
                     "BUILD FAIL repo=api class=recipe_error exit=127"},
        ClassifyCase{"exit_127_lint", "lint", exit_with(127), std::nullopt, FailureClass::RECIPE_ERROR,
                     "LINT FAIL repo=api class=recipe_error exit=127"},
        ClassifyCase{"startup_blocker_text", "test", exit_with(1, "bash: jest: command not found"), std::nullopt,
                     FailureClass::RECIPE_ERROR, "TEST FAIL repo=api class=recipe_error exit=1"},
        ClassifyCase{"test_without_tests", "test", exit_with(0), "collected 0 items\n", FailureClass::RECIPE_ERROR,
                     "TEST FAIL repo=api class=recipe_error exit=0"},
        ClassifyCase{"build_without_tests_passes", "build", exit_with(0), "collected 0 items\n", std::nullopt,
                     "BUILD PASS repo=api exit=0"},
        ClassifyCase{"ci_test_label_without_tests_passes", "ci_test", exit_with(0, "collected 0 items"), std::nullopt,
                     std::nullopt, "CI_TEST PASS repo=api exit=0"},
        ClassifyCase{"run_in_repo_exception", "build", exit_with(1, "boom", "run_in_repo_exception"), std::nullopt,
                     FailureClass::CODE_ERROR, "BUILD FAIL repo=api class=code_error exit=1"},
        ClassifyCase{"no_record_failure", "build",
                     exit_with(1, "No devcontainer config for repo 'api'. Available repos: []", "failure"),
                     std::nullopt, FailureClass::CODE_ERROR, "BUILD FAIL repo=api class=code_error exit=1"},
        ClassifyCase{"non_zero_exit", "test", exit_with(2, "3 failing"), std::nullopt, FailureClass::CODE_ERROR,
                     "TEST FAIL repo=api class=code_error exit=2"},
        ClassifyCase{"exit_zero_passes", "build", exit_with(0, "done"), "done\n", std::nullopt,
                     "BUILD PASS repo=api exit=0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadLogCase {
  const char* name;
  enum class File { none, present, missing, folder } file;
  const char* tail;
  // The text that was read, then a flag that is true when a file was named but could not be read.
  RunLog expected;
  friend std::ostream& operator<<(std::ostream& os, const ReadLogCase& c) { return os << c.name; }
};

class ReadLogTest : public ::testing::TestWithParam<ReadLogCase> {};

// Sets up four states of the named file and checks which text comes back. The tail is used
// whenever no file can be read, and the flag tells whether one had been named.
TEST_P(ReadLogTest, ReadsTheWholeFileOrFallsBackToTheTail) {
  const auto& c = GetParam();
  rirorer::testing::TempDir dir;
  ExecResult run{.exit_code = 0, .output_tail = c.tail};
  using File = ReadLogCase::File;
  // The byte 0xFF cannot occur in valid UTF-8, so it must come back as the replacement character
  // U+FFFD while the text around it survives.
  if (c.file == File::present) run.output_file = dir.write("run.log", "line 1\n\xff line 2\n").string();
  // Named in the run but never created.
  if (c.file == File::missing) run.output_file = (dir.path() / "gone.log").string();
  // A folder exists at the path but cannot be read as a file, so an existence check alone would
  // not catch it; it has to end like a missing file.
  if (c.file == File::folder) {
    std::filesystem::create_directories(dir.path() / "a-folder");
    run.output_file = (dir.path() / "a-folder").string();
  }
  EXPECT_EQ(read_log(run), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadLogTest,
    ::testing::Values(ReadLogCase{"no_file_named", ReadLogCase::File::none, "tail", {"tail", false}},
                      ReadLogCase{"whole_file_invalid_bytes_replaced", ReadLogCase::File::present, "tail",
                                  {"line 1\n\uFFFD line 2\n", false}},
                      ReadLogCase{"missing_file", ReadLogCase::File::missing, "tail", {"tail", true}},
                      ReadLogCase{"unreadable_file", ReadLogCase::File::folder, "", {"", true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts characters, not bytes. Each of the 2100 letters takes two bytes in UTF-8, so
// the expected tail is 4000 bytes long; a cut at 2000 bytes would keep only 1000 letters. "head"
// and the first 100 letters fall away.
TEST(StepExecutorTail, EmptyTailTakesTheLast2000CharactersOfTheFile) {
  rirorer::testing::TempDir dir;
  std::string content = "head";
  for (int i = 0; i < 2100; ++i) content += "\u00e9";
  const std::string file = dir.write("run.log", content).string();
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api");
  manager->on_run_in_repo = [&](const std::string&, const std::string&) {
    // Leaves the tail empty on purpose, because that is what makes the executor take it from the
    // file.
    return ExecResult{.exit_code = 0, .repo = "api", .output_file = file};
  };
  const auto result = PrebuildStepExecutor(manager).execute("api", "make", 60, "build");
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "\u00e9";
  EXPECT_EQ(result.output_tail, expected);
  EXPECT_EQ(result.outcome, "pass");
}

// A run that printed gigabytes (a sparse file: only the reader's own memory
// counts): the end of its output file is read, where a failing run tells
// why, and no more.
TEST(StepExecutorTail, AMultiGigabyteOutputFileIsJudgedByItsEnd) {
  rirorer::testing::TempDir dir;
  const std::string file = (dir.path() / "run.log").string();
  {
    // The inner block closes the descriptor before the step runs. O_CLOEXEC keeps it from passing
    // to a program started meanwhile.
    process::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(out);
    // The leading newline puts the message on a line of its own, after the zero bytes that the
    // hole reads as.
    const std::string end = "\n" + build_failed_message + "\n";
    // Writing at offset 3 GiB (3,221,225,472 bytes) into an empty file leaves a hole before the
    // text. The LL suffix is needed, as 3 << 30 does not fit a 32-bit int.
    ASSERT_EQ(::pwrite(out.get(), end.data(), end.size(), 3LL << 30), static_cast<ssize_t>(end.size()));
  }
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api");
  manager->on_run_in_repo = [&](const std::string&, const std::string&) {
    return ExecResult{.exit_code = 1, .repo = "api", .output_file = file};
  };
  // 256 MiB, a twelfth of the file's length, so reading the whole file into memory could not stay
  // within it.
  constexpr std::size_t kHeapBound = 256 << 20;
  process::testing::in_child_with_heap_bound(
      [&] {
        const auto result = PrebuildStepExecutor(manager).execute("api", "make", 60, "build");
        // Exit code 1 alone would give CODE_ERROR. ENV_BLOCKED therefore proves that the message
        // at the very end of the file was read.
        EXPECT_EQ(result.failure_class, FailureClass::ENV_BLOCKED);
        EXPECT_THAT(result.output_tail, ::testing::EndsWith(build_failed_message + "\n"));
      },
      kHeapBound);
}

TEST(StepExecutorTail, AMissingFileIsNotedAndANamelessRunHasNoTail) {
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api");
  // One run for each call to execute, in this order: file missing with a tail, file missing
  // without a tail, no file named. A fourth call would make at() throw.
  std::vector<ExecResult> runs = {
      {.exit_code = 1, .repo = "api", .output_file = "/nonexistent/run.log", .output_tail = "3 failing"},
      {.exit_code = 1, .repo = "api", .output_file = "/nonexistent/run.log"},
      {.exit_code = 0, .repo = "api"}};
  std::size_t next = 0;
  manager->on_run_in_repo = [&](const std::string&, const std::string&) { return runs.at(next++); };
  const PrebuildStepExecutor executor(manager);
  const std::string note = "[pre-build validation] output_file was reported but does not exist: /nonexistent/run.log";

  const auto with_tail = executor.execute("api", "npm test", 60, "test");
  // The note goes on a new line after the existing tail, so what the run printed is kept.
  EXPECT_EQ(with_tail.output_tail, "3 failing\n" + note);
  EXPECT_TRUE(with_tail.output_file_missing);
  // The missing file does not change the class: exit 1 with "3 failing" stays a code error.
  EXPECT_EQ(with_tail.failure_class, FailureClass::CODE_ERROR);
  const auto note_alone = executor.execute("api", "npm test", 60, "test");
  // With an empty tail the note stands alone, without a newline before it.
  EXPECT_EQ(note_alone.output_tail, note);
  const auto nothing = executor.execute("api", "npm test", 60, "test");
  // No file was named, so none is missing: no note is added and the flag stays false.
  EXPECT_EQ(nothing.output_tail, "");
  EXPECT_FALSE(nothing.output_file_missing);
  EXPECT_EQ(nothing.outcome, "pass");
}

// The quoting adapts to the text. The repository name holds a single quote only, so it is put in
// double quotes; the command holds both kinds, so it gets single quotes with the inner one
// escaped.
TEST(StepExecutorLog, TheStartLineShowsEightyCharactersOfTheCommandQuoted) {
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("it's");
  // This start is 12 characters long, and the padding brings the command to 100, well over the 80
  // that are shown.
  std::string command = "echo \"it's\" ";
  while (command.size() < 100) command += "x";
  rirorer::testing::LogCapture log(executor_logger_name, logging::DEBUG_UI);
  PrebuildStepExecutor(manager).execute("it's", command, 60, "lint");
  ASSERT_FALSE(log.messages().empty());
  // The 12 leading characters plus 68 of the padding make 80. The cut is made before quoting, so
  // the added backslash does not count towards the limit.
  EXPECT_EQ(log.messages().front(),
            "PrebuildValidationHarness: lint repo=\"it's\" cmd='" +
                std::string("echo \"it\\'s\" ") + command.substr(12, 68) + "'");
}

TEST(AnnotateMissingOutputFile, OnlyAMissingNamedFileAddsTheNote) {
  // A named file that is present adds nothing.
  EXPECT_EQ(annotate_missing_output_file("tail", "/f", false), "tail");
  // Without a name the note would have no path to show, so the flag alone does not add it.
  EXPECT_EQ(annotate_missing_output_file("tail", "", true), "tail");
  EXPECT_EQ(annotate_missing_output_file("", "/f", true),
            "[pre-build validation] output_file was reported but does not exist: /f");
  // The second phrase is enough and letter case is ignored, while the words "devcontainer build"
  // without a failure do not match.
  EXPECT_TRUE(log_indicates_devcontainer_unavailable("... This Repo Is Unavailable."));
  EXPECT_FALSE(log_indicates_devcontainer_unavailable("devcontainer build ok"));
  EXPECT_TRUE(run_result_indicates_timeout(ExecResult{.failure_reason = "command_timeout"}));
  // This check goes by the failure reason and does not count exit code 124. The "exit_124" case
  // above still ends as TIMEOUT, so execute has to look at more than this function.
  EXPECT_FALSE(run_result_indicates_timeout(ExecResult{.exit_code = 124}));
}

// A verifier without repository managers decides from the failing log
// alone: a start-up blocker without failing tests is the environment's.
std::shared_ptr<CiBaselineVerifier> heuristic_verifier(int* lookups) {
  // The lookup counts its calls and returns a null manager, which leaves the verifier with the log
  // text. The counter is held as a raw pointer, so it has to be alive whenever the verifier is
  // asked.
  return std::make_shared<CiBaselineVerifier>(
      [lookups](const std::string&) {
        ++*lookups;
        return std::shared_ptr<RepoManager>();
      },
      [](const std::string&, const std::string&, int) { return ExecResult{}; });
}

struct CiCase {
  const char* name;
  bool with_verifier;
  const char* outcome;
  std::optional<FailureClass> failure_class;
  const char* tail;
  const char* ci_outcome;
  // Number of manager lookups expected, which tells whether the verifier was consulted at all.
  int verifier_calls;
  friend std::ostream& operator<<(std::ostream& os, const CiCase& c) { return os << c.name; }
};

class ClassifyCiResultTest : public ::testing::TestWithParam<CiCase> {};

// Hands a finished step result to the classification, so no command has to run; the empty call
// list at the end confirms that the manager is not used.
TEST_P(ClassifyCiResultTest, GivesTheCiOutcome) {
  const auto& c = GetParam();
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  PrebuildStepExecutor executor(manager);
  int lookups = 0;
  if (c.with_verifier) executor.set_baseline_verifier(heuristic_verifier(&lookups));
  // The exit code is 1 even in the passing case, which shows that the decision goes by the outcome
  // field.
  const data::RepoStepResult step{.repo_name = "api", .outcome = c.outcome, .command = "npm run ci", .exit_code = 1,
                                  .output_tail = c.tail, .failure_class = c.failure_class};
  EXPECT_EQ(executor.classify_ci_result("api", "npm run ci", step), c.ci_outcome);
  EXPECT_EQ(lookups, c.verifier_calls);
  EXPECT_TRUE(manager->calls().empty());
}

// A pass is final and asks nobody. Without a verifier a code error stays "fail" even with
// ECONNREFUSED in the log, while a recipe error becomes "env_blocked" with such a text and
// "not_run" without. With a verifier each failure is looked up once, and its answer outweighs the
// step's class: a timeout with "connection refused" turns into "env_blocked", and an ENV_BLOCKED
// step showing "3 failing" turns into "fail".
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClassifyCiResultTest,
    ::testing::Values(
        CiCase{"pass_asks_no_verifier", true, "pass", std::nullopt, "", "pass", 0},
        CiCase{"recipe_error_no_verifier_no_blocker", false, "fail", FailureClass::RECIPE_ERROR, "weird", "not_run", 0},
        CiCase{"recipe_error_no_verifier_blocker", false, "fail", FailureClass::RECIPE_ERROR, "ECONNREFUSED",
               "env_blocked", 0},
        CiCase{"recipe_error_verifier_blocked", true, "fail", FailureClass::RECIPE_ERROR, "command not found",
               "env_blocked", 1},
        CiCase{"recipe_error_verifier_not_blocked", true, "fail", FailureClass::RECIPE_ERROR, "weird", "not_run", 1},
        CiCase{"code_error_no_verifier", false, "fail", FailureClass::CODE_ERROR, "ECONNREFUSED", "fail", 0},
        CiCase{"timeout_verifier_blocked", true, "fail", FailureClass::TIMEOUT, "connection refused", "env_blocked", 1},
        CiCase{"env_blocked_verifier_not_blocked", true, "fail", FailureClass::ENV_BLOCKED, "3 failing", "fail", 1},
        CiCase{"no_class_verifier", true, "fail", std::nullopt, "", "fail", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields the step result leaves unset get values a failure can be reported with: an empty command,
// exit code 1 and CODE_ERROR. The step name comes from the argument.
TEST(FailureContext, TakesTheStepResultWithItsDefaults) {
  const data::RepoStepResult bare{.repo_name = "api", .outcome = "fail", .output_tail = "t", .output_file = "/f",
                                  .output_file_missing = true};
  EXPECT_EQ(PrebuildStepExecutor::failure_context("lint", bare),
            (data::StepFailureContext{.step = "lint", .repo_name = "api", .command = "", .exit_code = 1,
                                      .output_tail = "t", .output_file = "/f",
                                      .failure_class = FailureClass::CODE_ERROR, .output_file_missing = true}));
  // Values that are set win over the defaults, so 124 and TIMEOUT arrive unchanged.
  const data::RepoStepResult full{.repo_name = "web", .outcome = "fail", .command = "make", .exit_code = 124,
                                  .failure_class = FailureClass::TIMEOUT};
  EXPECT_EQ(PrebuildStepExecutor::failure_context("build", full),
            (data::StepFailureContext{.step = "build", .repo_name = "web", .command = "make", .exit_code = 124,
                                      .failure_class = FailureClass::TIMEOUT}));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
