// The application start after a gpte run and the retries in improve mode
// after a failed start, against a fake gpte, a loopback server at the
// application's address and a start wait whose pauses wait for the script
// (gpte_test_support.hpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "gpte_test_support.hpp"
#include "testing/helper/app_runner/status_server_app.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::helper::code_generator {
namespace {

using namespace std::chrono_literals;

using test_support::failing_script;
using test_support::GpteGeneratorTest;
using test_support::kLastingScript;
using test_support::make_healthy;
using testing::FakeGpteRun;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// This and the next text are compared with whole console lines. That works because the fixture's
// console is made without a terminal and so writes them without colour codes.
const std::string kGpteRetrying = "Retrying code generation with errors fix...";
const std::string kGpteCompleted = "Code generation completed";

// The step removes an old "app.pid" and creates "healthy". The server then answers 200 as soon as
// the new run script has written its own "app.pid", not before.
const FakeGpteRun kGpteStartingRun{.steps = {make_healthy()}, .run_script = kLastingScript};

// The log end goes in with no separator of its own. "boom\n" therefore puts "Usually" on a new
// line, while "second failure" runs straight into it as "second failureUsually".
std::string gpte_error_prompt(const std::string& log_end) {
  return "\nLast run code script failed. Make sure you provide an alternative for the error: " + log_end +
         "Usually this means that the entry code script has an error, or a wrong dependency in the project, or even "
         "a compile error.";
}

// Counts lines equal to the whole text; a line that merely contains it does not count.
std::ptrdiff_t gpte_line_count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// A missing "app.pid" reads as an empty string, on which std::stoi throws and fails the test. The
// script renames the finished file into place, so half an id is never read.
pid_t gpte_app_pid(const std::string& project) {
  return std::stoi(test_support::file_text(std::filesystem::path(project) / "app.pid"));
}

// The lasting script sleeps after writing its id, so the manager's thread is still alive when the
// generation returns.
TEST_F(GpteGeneratorTest, AnApplicationThatAnswersCompletesTheGeneration) {
  testing::FakeGpte gpte({kGpteStartingRun});
  auto generator = make(gpte);
  generator->generate_code("Write it");
  const auto manager = generator->get_app_runner_manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->has_errors());
  EXPECT_TRUE(manager->is_thread_alive());
  const auto lines = console_lines();
  EXPECT_THAT(lines, Contains("Running application " + server_.url("/") + "..."));
  EXPECT_EQ(lines.back(), kGpteCompleted);
  EXPECT_EQ(generator->retries(), 0);
  EXPECT_THAT(generator->errors(), IsEmpty());
}

// The single listed run serves all six gpte calls here. The first start and four retries make five
// failures, and the fifth raises instead of retrying.
TEST_F(GpteGeneratorTest, FiveFailedStartsRaiseAfterFourRetriesAndALaterCallRaisesAtOnce) {
  testing::FakeGpte gpte({{.run_script = failing_script("boom\n")}});
  auto generator = make(gpte);
  // A try block stands here instead of EXPECT_THROW because the message is checked too;
  // ADD_FAILURE catches the case where nothing is thrown.
  try {
    generator->generate_code("Write it");
    ADD_FAILURE() << "no MaxRetriesExceeded";
  } catch (const MaxRetriesExceeded& error) {
    EXPECT_EQ(error.message(), "Max retries exceeded");
  }
  const std::string error_prompt = gpte_error_prompt("boom\n");
  EXPECT_EQ(gpte_line_count(console_lines(), kGpteRetrying), 4);
  EXPECT_EQ(gpte_line_count(console_lines(), "Script has errors"), 5);
  EXPECT_EQ(generator->errors(), std::vector<std::string>(5, "boom\n"));
  EXPECT_EQ(generator->retries(), 5);
  // The prompt file in the project is overwritten for a retry, so it no longer holds "Write it".
  EXPECT_EQ(test_support::file_text(std::filesystem::path(project_path_) / "prompt"), error_prompt);
  auto calls = gpte.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].prompt, "Write it");
  // Starts at 1 because call 0 carries the caller's own prompt; the four later calls are the
  // retries in improve mode.
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].prompt, error_prompt) << i;
    EXPECT_EQ(calls[i].args.back(), "--improve") << i;
  }

  // The counter carries over between calls. This call still runs gpte once and starts the script,
  // but that failure raises the count from 5 to 6 and leads to no retry, so the number of retry
  // lines stays 4.
  EXPECT_THROW(generator->generate_code("Write it again"), MaxRetriesExceeded);
  EXPECT_EQ(gpte.calls().size(), 6u);
  EXPECT_EQ(generator->retries(), 6);
  EXPECT_EQ(generator->errors().size(), 6u);
  EXPECT_EQ(gpte_line_count(console_lines(), kGpteRetrying), 4);
  EXPECT_EQ(console_lines().back(), "App stopped");
}

TEST_F(GpteGeneratorTest, SuccessAtTheSecondRetryKeepsItsManager) {
  testing::FakeGpte gpte({{.run_script = failing_script("first failure")},
                          {.run_script = failing_script("second failure")},
                          kGpteStartingRun});
  auto generator = make(gpte);
  generator->generate_code("Write it");
  EXPECT_EQ(generator->retries(), 2);
  EXPECT_THAT(generator->errors(), ElementsAre("first failure", "second failure"));
  const auto lines = console_lines();
  // Completion is reported once for the whole call, not once for each of the three gpte runs.
  EXPECT_EQ(gpte_line_count(lines, kGpteCompleted), 1);
  EXPECT_EQ(gpte_line_count(lines, kGpteRetrying), 2);
  EXPECT_EQ(lines.back(), kGpteCompleted);
  const auto manager = generator->get_app_runner_manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->has_errors());
  EXPECT_TRUE(manager->is_thread_alive());
  // Each start registers a manager of its own, the two failed ones included. The one the generator
  // hands out must be the last of the three; the cast to the registered base type makes the two
  // pointers comparable.
  ASSERT_EQ(registry_.app_managers().size(), 3u);
  EXPECT_EQ(registry_.app_managers().back().get(), static_cast<utils::RegisteredAppManager*>(manager.get()));
  EXPECT_EQ(gpte.calls()[2].prompt, gpte_error_prompt("second failure"));
}

TEST_F(GpteGeneratorTest, AFailedStartStillRunningIsStoppedBeforeTheRetrysGpteRun) {
  // The first script stays up, but its address answers 500; the retry's
  // gpte run looks whether it still runs, by the id it wrote.
  const std::string look = R"(if [ ! -f "$project/app.pid" ]; then echo "no app.pid"; else
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$(cat "$project/app.pid")/status" 2>/dev/null)
  if [ -n "$state" ] && [ "$state" != Z ]; then echo "first app running"; else echo "first app stopped"; fi; fi)";
  // The look must run before make_healthy, which deletes "app.pid"; the other way round it would
  // print "no app.pid". The first run creates no "healthy", so its address keeps answering 500. A
  // process in state Z has ended and merely waits to be collected, so the look counts it as
  // stopped.
  testing::FakeGpte gpte(
      {{.run_script = kLastingScript}, {.steps = {testing::shell(look), make_healthy()}, .run_script = kLastingScript}});
  auto generator = make(gpte);
  generator->generate_code("Write it");
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("first app stopped\n"));
  EXPECT_THAT(out_.str(), Not(::testing::HasSubstr("first app running")));
  // Rules out that the look found no id to check, which would say nothing about the first
  // application.
  EXPECT_THAT(out_.str(), Not(::testing::HasSubstr("no app.pid")));
  // The script printed no error, yet the start failed, so its plain log is what gets recorded as
  // the error.
  EXPECT_THAT(generator->errors(), ElementsAre("app up\n"));
  EXPECT_EQ(generator->retries(), 1);
  const auto lines = console_lines();
  const auto stopped = std::find(lines.begin(), lines.end(), "App stopped");
  const auto retrying = std::find(lines.begin(), lines.end(), kGpteRetrying);
  // If "App stopped" were missing, its iterator would be the end and this comparison would fail,
  // so no separate check is needed.
  EXPECT_LT(stopped, retrying);
  EXPECT_EQ(lines.back(), kGpteCompleted);
}

TEST_F(GpteGeneratorTest, ASecondCallStopsTheFirstCallsApplicationBeforeItsStart) {
  testing::FakeGpte gpte({kGpteStartingRun});
  auto generator = make(gpte);
  generator->generate_code("Write it");
  // The id has to be read now, since the second call's gpte run deletes "app.pid" and the new
  // script writes another.
  const pid_t first = gpte_app_pid(project_path_);
  const auto first_manager = generator->get_app_runner_manager();
  // Drops the first call's lines; otherwise the search below would find the first "Running
  // application" line, which comes before the stop.
  console_out_.str("");
  generator->generate_code("Write it again");
  EXPECT_TRUE(testing::process_ended(first));
  EXPECT_FALSE(first_manager->is_thread_alive());
  // The test still holds the first manager, so its address cannot be reused and unequal pointers
  // really mean a new object.
  EXPECT_NE(generator->get_app_runner_manager(), first_manager);
  const auto lines = console_lines();
  const auto stopped = std::find(lines.begin(), lines.end(), "App stopped");
  const auto started = std::find(lines.begin(), lines.end(), "Running application " + server_.url("/") + "...");
  ASSERT_NE(stopped, lines.end());
  EXPECT_LT(stopped, started);
  EXPECT_EQ(lines.back(), kGpteCompleted);
}

TEST_F(GpteGeneratorTest, AFailingStopIsOneWarningAndTheNextStartGoesOn) {
  // The second call's gpte run removes the application's log, so the first
  // application's stop fails where it reads that log.
  testing::FakeGpte gpte({kGpteStartingRun,
                          {.steps = {testing::shell("rm \"" + log_path().string() + "\""), make_healthy()},
                           .run_script = kLastingScript}});
  auto generator = make(gpte);
  generator->generate_code("Write it");
  const pid_t first = gpte_app_pid(project_path_);
  const auto first_manager = generator->get_app_runner_manager();
  // Begins after the first call, so the warnings counted below come from the second one.
  testing::LogCapture log("root");
  generator->generate_code("Write it again");
  const auto warnings = log.messages(logging::WARNING);
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_THAT(warnings[0], StartsWith("Could not stop the application at " + server_.url("/") + ": "));
  // The stop fails at the log, but the first process must be gone all the same.
  EXPECT_TRUE(testing::process_ended(first));
  const auto manager = generator->get_app_runner_manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager, first_manager);
  EXPECT_TRUE(manager->is_thread_alive());
  EXPECT_NE(gpte_app_pid(project_path_), first);
  EXPECT_EQ(console_lines().back(), kGpteCompleted);
  // A failing stop does not count as a failed start, so no retry is used up.
  EXPECT_EQ(generator->retries(), 0);
}

TEST_F(GpteGeneratorTest, WithoutAScriptRunnerFactoryTheWrittenScriptIsNotStarted) {
  testing::FakeGpte gpte({kGpteStartingRun});
  // Must come before make, which passes the factory on to the generator.
  factory_ = nullptr;
  auto generator = make(gpte);
  EXPECT_THROW(generator->generate_code("Write it"), core::InvalidValueError);
  // gpte has run and its script is on disk when the error is raised. No manager is registered by
  // then, and the error counts neither as a retry nor as a recorded failure.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(project_path_) / "run.sh"));
  EXPECT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(generator->get_app_runner_manager(), nullptr);
  EXPECT_THAT(registry_.app_managers(), IsEmpty());
  EXPECT_EQ(generator->retries(), 0);
  EXPECT_THAT(generator->errors(), IsEmpty());
}

// Cutting 600 tokens to 500 drops the first 100, which are "a" and 99 times " a". What remains is
// 500 times " a", so the expected end starts with a blank.
TEST_F(GpteGeneratorTest, ALongLogIsKeptWholeButOnlyItsLast500TokensGoIntoThePrompt) {
  std::string log_text = "a";  // 600 tokens: "a" and 599 times " a"
  for (int i = 0; i < 599; ++i) log_text += " a";
  std::string log_end;  // the last 500 tokens
  for (int i = 0; i < 500; ++i) log_end += " a";
  testing::FakeGpte gpte({{.run_script = failing_script(log_text)}, kGpteStartingRun});
  auto generator = make(gpte);
  testing::LogCapture log("root");
  generator->generate_code("Write it");
  EXPECT_THAT(generator->errors(), ElementsAre(log_text));
  // The warning carries the whole log, while the shortened text is logged at debug level.
  EXPECT_THAT(log.messages(logging::WARNING), Contains("Error: " + log_text));
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("Reduced error: " + log_end));
  ASSERT_EQ(gpte.calls().size(), 2u);
  EXPECT_EQ(gpte.calls()[1].prompt, gpte_error_prompt(log_end));
}

}  // namespace
}  // namespace rirorer::helper::code_generator
