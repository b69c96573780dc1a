#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"
#include "cli/cli_app.hpp"

namespace rirorer::cli {
namespace {

// What the application called, with what.
struct Recorded {
  // Each of the three options stays empty unless its own operation ran, so a check that reads the
  // wrong one finds no value.
  std::optional<TaskRunOptions> task_run;
  std::optional<TaskRunSelfHostedOptions> self_hosted;
  std::optional<TaskRunWithMockTaskOptions> mock_task;
  // Counts across all three operations together. A command that started two of them would give 2,
  // and the test's expectation of exactly 1 would fail.
  int calls = 0;
};

// Builds operations that do no work: each copies its options and raises the shared count. The
// lambdas hold a reference to the given record, so it must outlive the returned operations.
CommandOperations recording(Recorded& recorded) {
  return CommandOperations{
      .task_run = [&](const TaskRunOptions& o) {
        // Copied, because the reference is only known to be valid during the call, while the test
        // looks at the options after the application has returned.
        recorded.task_run = o;
        ++recorded.calls;
      },
      .task_run_self_hosted = [&](const TaskRunSelfHostedOptions& o) {
        recorded.self_hosted = o;
        ++recorded.calls;
      },
      .task_run_with_mock_task = [&](const TaskRunWithMockTaskOptions& o) {
        recorded.mock_task = o;
        ++recorded.calls;
      },
  };
}

// Selects both the entry function and the program name passed as the first argument.
enum class App { PUBLIC, FULL };

// One command line and its expected result. In the tables below, a case with EXIT_OK has a check
// and a case with EXIT_USAGE_ERROR has an empty one.
struct ParseCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores. Different tables may reuse one, as missing_config_file does.
  std::string name;
  App app;
  std::vector<std::string> args;  // "{file}" and "{dir}" name an existing file and folder
  int exit_code;
  // Checks what reached the operation; absent: nothing may reach one.
  std::function<void(const Recorded&)> check;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter.
// Without it, a failure would print the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture for each case, so a file written by one case is not seen through
// the folder of another.
class ParserTest : public ::testing::TestWithParam<ParseCase> {
 protected:
  rirorer::testing::TempDir dir_;
};

TEST_P(ParserTest, ParsesOrRefusesBeforeTheOperationRuns) {
  const ParseCase& c = GetParam();
  // Written for all cases, also those that do not name it, so that "{file}" can always be replaced
  // by a path that exists.
  const std::string file = dir_.write("config.json", "{}").string();
  // The first element is the program name, as in argv; the case's own arguments follow it.
  std::vector<std::string> args{c.app == App::PUBLIC ? "rirorer" : "rirorer-full"};
  // Taken by value, since the parameter is const and the placeholder is replaced in the copy.
  for (std::string arg : c.args) {
    // Matches a whole argument only: "{file}" is replaced, but "--config-file={file}" would be
    // passed on unchanged.
    if (arg == "{file}") arg = file;
    if (arg == "{dir}") arg = dir_.str();
    args.push_back(arg);
  }
  Recorded recorded;
  std::ostringstream out, err;
  const int status = c.app == App::PUBLIC ? run_public_application(args, recording(recorded), out, err)
                                          : run_full_application(args, recording(recorded), out, err);
  // Both streams are added to the failure message, as the text the application printed usually
  // tells why the status differs.
  EXPECT_EQ(status, c.exit_code) << out.str() << err.str();
  if (c.check) {
    EXPECT_EQ(recorded.calls, 1);
    c.check(recorded);
  } else {
    // A refused command line must stop before any operation starts, not merely end with an error
    // status.
    EXPECT_EQ(recorded.calls, 0);
  }
  if (c.exit_code == EXIT_USAGE_ERROR) {
    // The hint is expected on the error stream, for each kind of usage error in the tables.
    EXPECT_NE(err.str().find("Run with --help for more information."), std::string::npos) << err.str();
  }
}

using Strings = std::vector<std::string>;
// The shortest command line that this command accepts. The next two constants are the same for
// their commands, so cases can add one option and test it alone.
const Strings kSelfHosted = {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", "tok-1234"};
const Strings kTaskRun = {"task-run", "--task-id", "7", "--rirorer-auth-token", "r-tok", "--suite-auth-token", "s-tok"};
const Strings kMockTask = {"task-run-with-mock-task", "--auth-token", "m-tok"};

// Takes the base by value, so the shared constants stay unchanged. For example, kMockTask with
// "--agent-only" gives the command, "--auth-token", "m-tok", "--agent-only".
Strings with(Strings base, const Strings& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Shortens the checks below. The self-hosted operation must have run, because an empty optional
// has nothing to refer to.
const TaskRunSelfHostedOptions& self_hosted(const Recorded& r) { return *r.self_hosted; }

// Besides accepted values, this table fixes the refusals: option words are case-sensitive, named
// config, run and env paths must exist, and a flag takes no value. Its public_has_no cases use
// command lines that the full application accepts in the tables below, so the refusal comes from
// the command and not from its options.
INSTANTIATE_TEST_SUITE_P(
    SelfHosted, ParserTest,
    ::testing::Values(
        ParseCase{"public_minimal_defaults", App::PUBLIC, kSelfHosted, EXIT_OK,
                  [](const Recorded& r) {
                    // Compares the whole struct, so an option that was not given but was changed
                    // by the parser fails here too.
                    TaskRunSelfHostedOptions expected;
                    expected.suite_id = "S1";
                    expected.auth_token = "tok-1234";
                    EXPECT_EQ(self_hosted(r), expected);
                    // The comparison above takes its default from the struct itself and would
                    // follow a change there. This line pins the actual value.
                    EXPECT_EQ(self_hosted(r).task_acquisition, TaskAcquisition::WAIT_FOR_AVAILABLE);
                  }},
        ParseCase{"full_application_has_the_same_command", App::FULL, kSelfHosted, EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).suite_id, "S1"); }},
        ParseCase{"suite_id_required", App::PUBLIC, {"task-run-self-hosted", "--auth-token", "t"}, EXIT_USAGE_ERROR, {}},
        ParseCase{"auth_token_required", App::PUBLIC, {"task-run-self-hosted", "--suite-id", "s"}, EXIT_USAGE_ERROR, {}},
        ParseCase{"fetch_once", App::PUBLIC, with(kSelfHosted, {"--task-acquisition", "fetch_once"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).task_acquisition, TaskAcquisition::FETCH_ONCE); }},
        ParseCase{"wait_for_available", App::PUBLIC, with(kSelfHosted, {"--task-acquisition", "wait_for_available"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    // The same value as the default, so this case shows that the word is accepted,
                    // not that it changes anything.
                    EXPECT_EQ(self_hosted(r).task_acquisition, TaskAcquisition::WAIT_FOR_AVAILABLE);
                  }},
        ParseCase{"acquisition_wrong_case", App::PUBLIC, with(kSelfHosted, {"--task-acquisition", "WAIT_FOR_AVAILABLE"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"acquisition_other_word", App::PUBLIC, with(kSelfHosted, {"--task-acquisition", "forever"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"git_remote_host", App::PUBLIC, with(kSelfHosted, {"--git-remote", "host"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).git_remote, data::GitRemoteStrategy::HOST); }},
        ParseCase{"git_remote_pat", App::PUBLIC, with(kSelfHosted, {"--git-remote", "pat"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).git_remote, data::GitRemoteStrategy::PAT); }},
        ParseCase{"git_remote_wrong_case", App::PUBLIC, with(kSelfHosted, {"--git-remote", "HOST"}), EXIT_USAGE_ERROR, {}},
        ParseCase{"repeatable_options_keep_order", App::PUBLIC,
                  with(kSelfHosted, {"--project-path", "b", "--project-path", "a", "--base-branch", "a=dev",
                                     "--base-branch", "b=main", "--real-prompt", "P1", "--real-prompt", "P2"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    // The values are given as "b" then "a", so sorting them would fail the
                    // comparison.
                    EXPECT_EQ(self_hosted(r).project_path, (Strings{"b", "a"}));
                    // Each entry stays one text, "a=dev", not split at the equals sign by the
                    // parser.
                    EXPECT_EQ(self_hosted(r).base_branch, (Strings{"a=dev", "b=main"}));
                    EXPECT_EQ(self_hosted(r).real_prompts, (Strings{"P1", "P2"}));
                    // Giving real prompts does not by itself turn the mock agent on.
                    EXPECT_FALSE(self_hosted(r).mock_agent);
                  }},
        ParseCase{"one_value_per_occurrence", App::PUBLIC, with(kSelfHosted, {"--project-path", "a", "b"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"texts_given", App::PUBLIC,
                  with(kSelfHosted, {"--workdir", "/w", "--log-path", "/l", "--runner-repo", "o/app", "--git-token",
                                     "gt-9999", "--run-config", "{file}", "--config-file", "{file}", "--env-file", "{dir}"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    EXPECT_EQ(self_hosted(r).workdir, "/w");
                    EXPECT_EQ(self_hosted(r).log_path, "/l");
                    EXPECT_EQ(self_hosted(r).runner_repo, "o/app");
                    EXPECT_EQ(self_hosted(r).git_token, "gt-9999");
                    // Tests presence only, since the paths differ with each temporary folder. The
                    // env file is given a folder here, so an existing path of that kind is
                    // accepted.
                    EXPECT_TRUE(self_hosted(r).run_config && self_hosted(r).config_file && self_hosted(r).env_file);
                  }},
        ParseCase{"empty_workdir_is_given", App::PUBLIC, with(kSelfHosted, {"--workdir", ""}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).workdir, ""); }},
        ParseCase{"missing_run_config", App::PUBLIC, with(kSelfHosted, {"--run-config", "/no/such/run.yaml"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"missing_config_file", App::PUBLIC, with(kSelfHosted, {"--config-file", "/no/such/c.json"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"missing_env_file", App::PUBLIC, with(kSelfHosted, {"--env-file", "/no/such/.env"}), EXIT_USAGE_ERROR,
                  {}},
        ParseCase{"mock_agent_on", App::PUBLIC, with(kSelfHosted, {"--mock-agent"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_TRUE(self_hosted(r).mock_agent); }},
        ParseCase{"mock_agent_last_form_wins", App::PUBLIC, with(kSelfHosted, {"--mock-agent", "--no-mock-agent"}),
                  EXIT_OK, [](const Recorded& r) { EXPECT_FALSE(self_hosted(r).mock_agent); }},
        ParseCase{"flag_takes_no_value", App::PUBLIC, with(kSelfHosted, {"--mock-agent=false"}), EXIT_USAGE_ERROR, {}},
        ParseCase{"real_prompt_without_mock_agent", App::PUBLIC, with(kSelfHosted, {"--real-prompt", "X"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_EQ(self_hosted(r).real_prompts, Strings{"X"}); }},
        ParseCase{"unknown_option", App::PUBLIC, with(kSelfHosted, {"--project", "x"}), EXIT_USAGE_ERROR, {}},
        ParseCase{"public_has_no_task_run", App::PUBLIC, kTaskRun, EXIT_USAGE_ERROR, {}},
        ParseCase{"public_has_no_mock_task", App::PUBLIC, kMockTask, EXIT_USAGE_ERROR, {}},
        ParseCase{"unknown_command", App::FULL, {"task-walk"}, EXIT_USAGE_ERROR, {}}),
    [](const auto& info) { return info.param.name; });

// This command has three required options, and three cases leave out one each. The flags differ:
// the mock agent has an off form, while continue-run has none and its "--no-" spelling is refused.
INSTANTIATE_TEST_SUITE_P(
    TaskRun, ParserTest,
    ::testing::Values(
        ParseCase{"defaults", App::FULL, kTaskRun, EXIT_OK,
                  [](const Recorded& r) {
                    // Members not named in the initializer keep their defaults, so the comparison
                    // covers the options that were not given.
                    TaskRunOptions expected{.task_id = "7", .rirorer_auth_token = "r-tok", .suite_auth_token = "s-tok"};
                    EXPECT_EQ(*r.task_run, expected);
                  }},
        ParseCase{"task_id_required", App::FULL,
                  {"task-run", "--rirorer-auth-token", "r", "--suite-auth-token", "s"}, EXIT_USAGE_ERROR, {}},
        ParseCase{"rirorer_token_required", App::FULL, {"task-run", "--task-id", "7", "--suite-auth-token", "s"},
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"suite_token_required", App::FULL, {"task-run", "--task-id", "7", "--rirorer-auth-token", "r"},
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"continue_run", App::FULL, with(kTaskRun, {"--continue-run", "--workdir", "/w/x"}), EXIT_OK,
                  [](const Recorded& r) {
                    EXPECT_TRUE(r.task_run->continue_run);
                    EXPECT_EQ(r.task_run->workdir, "/w/x");
                  }},
        ParseCase{"continue_run_has_no_off_form", App::FULL, with(kTaskRun, {"--no-continue-run"}), EXIT_USAGE_ERROR, {}},
        ParseCase{"wait_for_available", App::FULL, with(kTaskRun, {"--task-acquisition", "wait_for_available"}), EXIT_OK,
                  [](const Recorded& r) {
                    EXPECT_EQ(r.task_run->task_acquisition, TaskAcquisition::WAIT_FOR_AVAILABLE);
                  }},
        ParseCase{"missing_config_file", App::FULL, with(kTaskRun, {"--config-file", "/no/such.json"}),
                  EXIT_USAGE_ERROR, {}},
        ParseCase{"mock_agent_with_real_prompts", App::FULL,
                  with(kTaskRun, {"--mock-agent", "--real-prompt", "A", "--real-prompt", "B", "--no-mock-agent",
                                  "--mock-agent"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    // The flag is given as on, off, on; the last form decides, so the result is
                    // true.
                    EXPECT_TRUE(r.task_run->mock_agent);
                    // The off form between the flags does not drop the prompts collected before
                    // it.
                    EXPECT_EQ(r.task_run->real_prompts, (Strings{"A", "B"}));
                  }}),
    [](const auto& info) { return info.param.name; });

// Only the auth token is required here; a task id without it is refused.
INSTANTIATE_TEST_SUITE_P(
    MockTask, ParserTest,
    ::testing::Values(
        ParseCase{"only_auth_token_parses", App::FULL, kMockTask, EXIT_OK,
                  [](const Recorded& r) {
                    TaskRunWithMockTaskOptions expected{.auth_token = "m-tok"};
                    EXPECT_EQ(*r.mock_task, expected);
                  }},
        ParseCase{"auth_token_required", App::FULL, {"task-run-with-mock-task", "--task-id", "7"}, EXIT_USAGE_ERROR, {}},
        ParseCase{"project_path_file_not_looked_up", App::FULL,
                  with(kMockTask, {"--project-path-file", "/no/such/paths.jsonl", "--task-path", "/no/task.json"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    // This path passes through as plain text although nothing is there, unlike the
                    // config file in the next case, whose absence is a usage error.
                    EXPECT_EQ(r.mock_task->project_path_file, "/no/such/paths.jsonl");
                    EXPECT_EQ(r.mock_task->task_path, "/no/task.json");
                  }},
        ParseCase{"missing_config_file", App::FULL, with(kMockTask, {"--config-file", "/no/c.json"}), EXIT_USAGE_ERROR,
                  {}},
        ParseCase{"agent_only_pair", App::FULL, with(kMockTask, {"--agent-only"}), EXIT_OK,
                  [](const Recorded& r) { EXPECT_TRUE(r.mock_task->agent_only); }},
        ParseCase{"no_agent_only_is_the_default", App::FULL, with(kMockTask, {"--no-agent-only", "--no-mock-agent"}),
                  EXIT_OK,
                  [](const Recorded& r) {
                    // Spelling out both off forms must be accepted and give the same values as
                    // leaving them out.
                    EXPECT_FALSE(r.mock_task->agent_only);
                    EXPECT_FALSE(r.mock_task->mock_agent);
                  }},
        ParseCase{"acquisition_choice", App::FULL, with(kMockTask, {"--task-acquisition", "Fetch_Once"}),
                  EXIT_USAGE_ERROR, {}}),
    [](const auto& info) { return info.param.name; });

// A command line with just the program name counts as a request for help: status EXIT_OK, text on
// standard output and no operation run.
TEST(PublicApplication, WithoutArgumentsPrintsItsHelpAndRunsNothing) {
  Recorded recorded;
  std::ostringstream out, err;
  EXPECT_EQ(run_public_application({"rirorer"}, recording(recorded), out, err), EXIT_OK);
  EXPECT_NE(out.str().find("quorvelta RiroRer self-hosted agent."), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("task-run-self-hosted"), std::string::npos) << out.str();
  EXPECT_EQ(recorded.calls, 0);
}

// Help is asked for without the required options, so it must be handled before they are demanded.
TEST(FullApplication, HelpShowsTheCommandsTexts) {
  Recorded recorded;
  std::ostringstream out, err;
  EXPECT_EQ(run_full_application({"rirorer-full", "task-run", "--help"}, recording(recorded), out, err), EXIT_OK);
  // The adjacent literals join into one text, so each list line must appear unbroken in the help
  // and not be wrapped at some width.
  EXPECT_NE(out.str().find("quorvelta Code Generator lets you:\n\n- Create a new project using AI\n- Generate test "
                           "cases to validate generated code\n- Apply fixes to the generated code with base on tests "
                           "results"),
            std::string::npos)
      << out.str();
  // Emptied so that the searches below cannot match text from the first help output.
  out.str("");
  EXPECT_EQ(run_full_application({"rirorer-full", "task-run-with-mock-task", "--help"}, recording(recorded), out, err),
            EXIT_OK);
  // The three escapes are the UTF-8 bytes of a long dash. The space after the last one ends the
  // escape, which would otherwise take in following hex digits.
  EXPECT_NE(out.str().find("Run rirorer only \xE2\x80\x94 skip start app, tests, and PR creation"), std::string::npos);
  EXPECT_NE(out.str().find("not integrated task_run.\nUsed for testing purposes."), std::string::npos);
  EXPECT_EQ(recorded.calls, 0);
}

// The error's message repeats the token from the command line, so one run shows both the printed
// form and the redaction.
TEST(Applications, AnOperationErrorIsPrintedWithItsKindAndEndsWithStatusOne) {
  std::ostringstream out, err;
  CommandOperations failing;
  failing.task_run_self_hosted = [](const TaskRunSelfHostedOptions&) {
    throw core::InvalidValueError("Something is wrong with tok-98765-secret");
  };
  EXPECT_EQ(run_public_application({"rirorer", "task-run-self-hosted", "--suite-id", "s", "--auth-token",
                                    "tok-98765-secret"},
                                   failing, out, err),
            EXIT_OPERATION_ERROR);
  // Compares the entire stream: the kind, a colon, the message with the token replaced, and one
  // line break, with nothing before or after.
  EXPECT_EQ(err.str(), "InvalidValueError: Something is wrong with [REDACTED]\n");
}

// Redaction is called inside the operation, so it can only succeed if the application registered
// both tokens before starting it.
TEST(Applications, CommandLineTokensAreSecretsBeforeTheOperationRuns) {
  std::ostringstream out, err;
  CommandOperations operations;
  std::string seen;
  operations.task_run = [&](const TaskRunOptions&) { seen = utils::redact_secrets("r=rt-55555 s=st-66666"); };
  EXPECT_EQ(run_full_application({"rirorer-full", "task-run", "--task-id", "1", "--rirorer-auth-token", "rt-55555",
                                  "--suite-auth-token", "st-66666"},
                                 operations, out, err),
            EXIT_OK);
  // Only the token values are replaced; the "r=" and "s=" around them stay.
  EXPECT_EQ(seen, "r=[REDACTED] s=[REDACTED]");
}

}  // namespace
}  // namespace rirorer::cli
