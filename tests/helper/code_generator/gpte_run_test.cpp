// The gpte runs of the generator against a fake gpte: the command line, the
// answers to its questions, the waits and what happens without "run.sh".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpte_test_support.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::helper::code_generator {
namespace {

using namespace std::chrono_literals;

using test_support::GpteGeneratorTest;
using testing::ask;
using testing::FakeGpteRun;
using testing::pause;
using testing::say;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The fake prints these texts as they are, and the expected traffic is built from the same
// constants. Their endings count: after a space the answer follows on the same line, after a line
// end it stands on its own.
const std::string kGpteExecuteQuestion = "Do you want to execute this code? ";
const std::string kGpteStoreQuestion = "Is it ok if we store your prompts to help improve GPT Engineer? (y/n)\n";
const std::string kGpteRunQuestion = "Did the generated code run at all? ";
const std::string kGpteExplainQuestion = "If you have time, please explain what was not working\n";

// Runs the generator and returns the text of the error it raised ("" for none).
template <class Call>
std::string gpte_error_of(Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    // Returned as a std::string, so the text is copied before the exception object is destroyed.
    // Anything thrown that is not a std::exception passes through to GoogleTest, which fails the
    // test.
    return error.what();
  }
  return "";
}

struct GpteArgumentsCase {
  const char* name;
  bool improve_mode;
  bool windows;  // gives the two extra arguments
  // The project path is known only at run time, so the test puts it in front of these.
  std::vector<std::string> after_path;
};
void PrintTo(const GpteArgumentsCase& c, std::ostream* os) { *os << c.name; }

class GpteArgumentsTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteArgumentsCase> {};

TEST_P(GpteArgumentsTest, GpteGetsOneArgumentPerValueWithImproveLast) {
  const GpteArgumentsCase& c = GetParam();
  testing::FakeGpte gpte({FakeGpteRun{}});
  auto settings = settings_for(gpte);
  settings.windows = c.windows;
  // Without reruns the missing run.sh ends the call after a single gpte run, which makes
  // calls()[0] the only command line to check.
  settings.max_reruns = 0;
  // The model text holds spaces and something that looks like an option. It must reach gpte as one
  // argument; a command line split at spaces would give three.
  auto generator = make(settings, "gpt-4o --temperature 2");
  const std::string error = gpte_error_of([&] {
    if (c.improve_mode)
      generator->generate_code_improve_mode("Fix it");
    else
      generator->generate_code("Write it");
  });
  // This error is the expected end here: the fake writes no run.sh, and the generator looks for it
  // after gpte has finished.
  EXPECT_EQ(error, "Script run.sh not found");
  std::vector<std::string> expected{project_path_};
  expected.insert(expected.end(), c.after_path.begin(), c.after_path.end());
  ASSERT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(gpte.calls()[0].args, expected);
}

// The extra arguments go between the fixed ones and "--improve", so the flag stays last with and
// without them.
INSTANTIATE_TEST_SUITE_P(
    Table, GpteArgumentsTest,
    ::testing::Values(
        GpteArgumentsCase{"Normal", false, false, {"--model", "gpt-4o --temperature 2", "--use-custom-preprompts"}},
        GpteArgumentsCase{"Improve", true, false,
                      {"--model", "gpt-4o --temperature 2", "--use-custom-preprompts", "--improve"}},
        GpteArgumentsCase{"NormalWithExtraArguments", false, true,
                      {"--model", "gpt-4o --temperature 2", "--use-custom-preprompts", "--entrypoint_prompt",
                       "entrypoint_prompt_file"}},
        GpteArgumentsCase{"ImproveWithExtraArguments", true, true,
                      {"--model", "gpt-4o --temperature 2", "--use-custom-preprompts", "--entrypoint_prompt",
                       "entrypoint_prompt_file", "--improve"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GpteAnswersCase {
  const char* name;
  std::vector<testing::FakeGpteStep> steps;
  std::vector<std::string> answers;  // what the fake read
  std::string out;                   // the traffic on standard output
};
void PrintTo(const GpteAnswersCase& c, std::ostream* os) { *os << c.name; }

class GpteAnswersTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteAnswersCase> {};

TEST_P(GpteAnswersTest, NormalModeAnswersNoToTheQuestionsThatComeInTime) {
  const GpteAnswersCase& c = GetParam();
  testing::FakeGpte gpte({{.steps = c.steps}});
  auto settings = settings_for(gpte);
  settings.max_reruns = 0;
  // Each question after the first gets this long to appear. A shorter wait could miss questions on
  // a loaded machine, a longer one would outlast the 2.2 s pause in the table and break the
  // skipped case.
  settings.question_wait = 2s;  // questions that come in time come at once
  auto generator = make(settings);
  testing::LogCapture log("root");
  EXPECT_EQ(gpte_error_of([&] { generator->generate_code("Write it"); }), "Script run.sh not found");
  ASSERT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(gpte.calls()[0].answers, c.answers);
  // The whole traffic is compared, so an answer shown twice or text lost around a skipped question
  // would fail the test.
  EXPECT_EQ(out_.str(), c.out);
  // Gpte ended by itself with exit status 0, also in the cases where questions were skipped or
  // never came.
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("child.wait(): 0"));
  EXPECT_THAT(testing::processes_naming(gpte.folder()), IsEmpty());
}

// The skipped question is printed with say and not with ask, because ask would make the fake wait
// for an answer that never comes. The fake then reads three answers instead of four, and the
// output shows no "n" after the second question. In the last case the output ends during the wait
// for the first question, which is no error in itself: the call goes on to look for run.sh.
INSTANTIATE_TEST_SUITE_P(
    Table, GpteAnswersTest,
    ::testing::Values(
        GpteAnswersCase{"AllFourQuestions",
                    {ask(kGpteExecuteQuestion), ask(kGpteStoreQuestion), ask(kGpteRunQuestion), ask(kGpteExplainQuestion),
                     say("Done\n")},
                    {"n", "n", "n", "n"},
                    kGpteExecuteQuestion + "n\n" + kGpteStoreQuestion + "n\n" + kGpteRunQuestion + "n\n" + kGpteExplainQuestion +
                        "n\nDone\n"},
        // The second question comes a fifth of a second after its wait
        // (however fast the machine: the wait began before the pause), and
        // well before the third's ends (however slow: 1.8 s to spare): it
        // is passed over, the third answered.
        GpteAnswersCase{"AQuestionPastItsWaitIsSkipped",
                    {ask(kGpteExecuteQuestion), pause(2.2), say(kGpteStoreQuestion), ask(kGpteRunQuestion),
                     ask(kGpteExplainQuestion)},
                    {"n", "n", "n"},
                    kGpteExecuteQuestion + "n\n" + kGpteStoreQuestion + kGpteRunQuestion + "n\n" + kGpteExplainQuestion + "n\n"},
        GpteAnswersCase{"GpteEndsBeforeItsFirstQuestion", {say("Nothing to do\n")}, {}, "Nothing to do\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpteGeneratorTest, ImproveModeSaysSoBeforeItAnswersYes) {
  testing::FakeGpte gpte({{.steps = {say("Planned changes\n"), ask("Apply these changes? (y/n) ")}}});
  auto generator = make(gpte);
  EXPECT_EQ(gpte_error_of([&] { generator->generate_code_improve_mode("Fix it"); }), "Script run.sh not found");
  ASSERT_EQ(gpte.calls().size(), 1u);
  // Exactly one answer, "y", where normal mode answers "n".
  EXPECT_THAT(gpte.calls()[0].answers, ElementsAre("y"));
  const std::string out = out_.str();
  const auto line = out.find("Answering inputs in improve mode\n");
  const auto answer = out.find("Apply these changes? (y/n) y\n");
  // Both positions are checked before they are compared: npos is the largest value of its type, so
  // a missing answer would otherwise pass as coming after the line.
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_NE(answer, std::string::npos) << out;
  EXPECT_LT(line, answer);
  EXPECT_THAT(out, HasSubstr("Planned changes\n"));
}

struct GpteStuckCase {
  const char* name;
  FakeGpteRun run;
};
void PrintTo(const GpteStuckCase& c, std::ostream* os) { *os << c.name; }

class GpteStuckTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteStuckCase> {};

TEST_P(GpteStuckTest, AGpteThatDoesNotEndRaisesATimeOutAndLeavesNoProcess) {
  testing::FakeGpte gpte({GetParam().run});
  auto settings = settings_for(gpte);
  // Bounds the whole gpte run. It has to stay above the 1 s end wait, or the first case would be
  // ended by this bound and no longer test that wait.
  settings.run_bound = 2s;
  auto generator = make(settings);
  // The two cases reach the same error by different limits, the end wait in the first and the run
  // bound in the second.
  EXPECT_THROW(generator->generate_code("Write it"), core::TimeoutError);
  EXPECT_THAT(testing::processes_naming(gpte.folder()), IsEmpty());
  // A time-out is not treated like a missing run.sh: gpte is not run again, no application is
  // started and no retry is counted.
  EXPECT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(generator->get_app_runner_manager(), nullptr);
  EXPECT_EQ(generator->retries(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GpteStuckTest,
    ::testing::Values(
        // Answered, then its output held open past the end wait (1 s).
        GpteStuckCase{"OutputHeldOpenAfterTheAnswers",
                  {.steps = {ask(kGpteExecuteQuestion), ask(kGpteStoreQuestion), ask(kGpteRunQuestion), ask(kGpteExplainQuestion)},
                   .hold_output = true}},
        // The first entry waits without limit: the run bound (2 s) ends it.
        GpteStuckCase{"AQuestionNeverAnswered", {.steps = {ask("Overwrite the existing files? [Y/n] ")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpteGeneratorTest, AChildLeftBehindByAnEndedGpteIsEndedWithIt) {
  // Here gpte itself ends normally and leaves a process of its own behind, unlike the stuck runs
  // above, where gpte does not end.
  testing::FakeGpte gpte({{.steps = {say("Done\n")}, .leave_child = true}});
  auto settings = settings_for(gpte);
  settings.max_reruns = 0;
  auto generator = make(settings);
  testing::LogCapture log("root");
  // The usual error for the missing file and not a time-out: the process left behind does not keep
  // the generator from seeing that gpte has ended.
  EXPECT_EQ(gpte_error_of([&] { generator->generate_code("Write it"); }), "Script run.sh not found");
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("child.wait(): 0"));
  // The scan looks for processes that name the fake's folder, so it finds the leftover child even
  // though its parent is gone.
  EXPECT_THAT(testing::processes_naming(gpte.folder()), IsEmpty());
}

TEST_F(GpteGeneratorTest, ImproveModeWithoutRunScriptRaisesAndCountsNothing) {
  testing::FakeGpte gpte({FakeGpteRun{}});
  auto generator = make(gpte);
  EXPECT_EQ(gpte_error_of([&] { generator->generate_code_improve_mode("Fix it"); }), "Script run.sh not found");
  // The settings are left as they come, with reruns allowed, and gpte still runs just once: only
  // normal mode calls it again for a missing run.sh.
  EXPECT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(generator->get_app_runner_manager(), nullptr);
  EXPECT_EQ(generator->retries(), 0);
  EXPECT_THAT(generator->errors(), IsEmpty());
  EXPECT_THAT(console_lines(), ElementsAre("Generating code (improve mode)..."));
}

struct GpteRerunCase {
  const char* name;
  std::vector<FakeGpteRun> runs;
  // Counts the first run too, so three reruns make four.
  std::size_t gpte_runs;
  std::string error;  // "" for none
  // How often the application is started: 1 once run.sh is there, 0 if it never appears.
  int starts;
};
void PrintTo(const GpteRerunCase& c, std::ostream* os) { *os << c.name; }

class GpteRerunTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteRerunCase> {};

TEST_P(GpteRerunTest, NormalModeRunsGpteAgainAtMostThreeTimesAndStartsOnce) {
  const GpteRerunCase& c = GetParam();
  testing::FakeGpte gpte(c.runs);
  auto generator = make(gpte);
  EXPECT_EQ(gpte_error_of([&] { generator->generate_code("Write it"); }), c.error);
  EXPECT_EQ(gpte.calls().size(), c.gpte_runs);
  const auto lines = console_lines();
  // One line for each rerun and none for the first run: 3 runs give 2 lines, 4 runs give 3.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Run file not found. Calling gpte again..."),
            static_cast<std::ptrdiff_t>(c.gpte_runs - 1));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Running application " + server_.url("/") + "..."), c.starts);
  // A manager is registered for each start, so a call that ends without run.sh must leave the
  // registry empty.
  EXPECT_EQ(registry_.app_managers().size(), static_cast<std::size_t>(c.starts));
  // Reruns for a missing run.sh have their own limit and do not use up the retries.
  EXPECT_EQ(generator->retries(), 0);
}

// MissingTwice finds no run.sh after runs 1 and 2, gets it from run 3 and starts the application
// once. NeverWritten lists a single run, which the fake repeats for the later calls: the first run
// and three reruns make 4, then the error is raised and nothing starts.
INSTANTIATE_TEST_SUITE_P(
    Table, GpteRerunTest,
    ::testing::Values(
        GpteRerunCase{"MissingTwice",
                  {FakeGpteRun{}, FakeGpteRun{},
                   {.steps = {test_support::make_healthy()}, .run_script = test_support::kLastingScript}},
                  3,
                  "",
                  1},
        GpteRerunCase{"NeverWritten", {FakeGpteRun{}}, 4, "Script run.sh not found", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::helper::code_generator
