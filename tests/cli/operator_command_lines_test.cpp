// Command lines as an operator types them, run as the real programs: the
// exit status and the first line of standard error of each, and not one
// request to the platform. An empty or blank suite id, platform token or git
// token is a usage error (status 2) that creates nothing, as a missing one
// is; a given clone that is no folder or no git work tree, or a runner that
// names none of the clones, stops the start (status 1) before the first poll;
// `--help` lists each command with a one-line summary.
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "support/process/process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing_support::CliEnvironment;

// One row of the three tables below, filled by position. The last two members have defaults, so a
// row may stop after the error text, while a row that checks standard output must still write {}
// for the environment. Only the arguments and the error text have {R} replaced; in any other
// member it would stay as typed.
struct CommandLineCase {
  std::string name;
  std::string program;
  Strings args;  // {R}: the test's scratch folder
  // A value of 2 also makes the test check that {R}/work was not created.
  int exit_code;
  // The start of standard error's first line; empty: nothing on standard error.
  std::string err_first_line;
  std::map<std::string, std::string> env = {};
  // Left empty it demands nothing, since an empty string is found in any output.
  std::string out_part = "";  // expected on standard output
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// The tables are built before any scratch folder exists, so rows carry the mark and the running
// test puts in the path: with root /tmp/t, "{R}/nope" becomes "/tmp/t/nope".
std::string in_scratch(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(std::move(text), {{"{R}", root}});
}

// Without a newline, find gives npos and substr returns the whole text, so a single unterminated
// line, or empty text, comes back unchanged.
std::string first_error_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// GoogleTest builds a new fixture for each row, so folders, recorded requests and environment
// settings do not pass from one row to the next.
class OperatorCommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    // The test's count of requests is read from this fake platform, so it has meaning only if the
    // program is pointed there before it starts.
    env_.platform(platform_.base_url());
    // A clone of acme/app, a folder that is no clone, a file, a folder whose
    // ".git" is an empty folder, and a run configuration naming a clone that
    // is gone.
    operator_git({"init", "-q", root_.str() + "/app"});
    // The host ends in .invalid, a reserved ending that never resolves, so this clone has a remote
    // that names a repository but cannot be reached.
    operator_git({"-C", root_.str() + "/app", "remote", "add", "origin", "https://example.invalid/acme/app.git"});
    fs::create_directories(root_.path() / "plain");
    // A .git entry exists here, so this folder gets past the "no .git found" refusal that "plain"
    // meets and draws the work tree message instead.
    fs::create_directories(root_.path() / "hollow" / ".git");
    root_.write("file.txt", "not a folder\n");
    // The root is written out in full because in_scratch works on a row's strings, not on the
    // contents of files.
    root_.write("gone.yaml", "repos:\n  - path: " + root_.str() + "/gone\n");
  }

  // ASSERT_TRUE returns from this helper only, so SetUp runs on after a failed git command;
  // GoogleTest then skips the test body because a fatal failure was recorded.
  static void operator_git(std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ASSERT_TRUE(process::run({.argv = args}, std::chrono::seconds(30)).ok());
  }

  rirorer::testing::TempDir root_;
  rirorer::testing::FakePlatform platform_;
  CliEnvironment env_;
};

TEST_P(OperatorCommandLine, ExitStatusAndFirstErrorLine) {
  const CommandLineCase& c = GetParam();
  // These must be set before the run below, which starts the program in this environment.
  for (const auto& [name, value] : c.env) env_.set(name, value);
  Strings args;
  for (const std::string& arg : c.args) args.push_back(in_scratch(arg, root_.str()));

  const testing_support::CliResult result = env_.run(c.program, args);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  // The expected text needs the same replacement as the arguments, because the refusals quote the
  // path they were given.
  const std::string expected = in_scratch(c.err_first_line, root_.str());
  // Empty needs a branch of its own: every string starts with the empty string, so the prefix
  // check would pass whatever was printed.
  if (expected.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    // A prefix is enough, so a row may leave out the end of a line: the "hollow" row stops after
    // "is not a git work tree: ".
    EXPECT_TRUE(first_error_line(result.err).starts_with(expected)) << "stderr: " << result.err;
  }
  EXPECT_NE(result.out.find(c.out_part), std::string::npos) << result.out;
  // This counts requests of any method and path, and holds for the help rows as well as the
  // refused ones.
  EXPECT_EQ(platform_.requests().size(), 0u);
  // A usage error creates nothing: not even the work folder it was given.
  if (c.exit_code == 2) {
    // SetUp never makes this folder, so its presence would be the program's doing. The rows with a
    // log path put it under the same folder, so creating the logs there would show too.
    EXPECT_FALSE(fs::exists(root_.path() / "work"));
  }
}

// Suite id and token are left out on purpose: each row adds its own, one of them empty, blank or
// missing.
const Strings kPublicSelfHosted = {"task-run-self-hosted", "--workdir", "{R}/work"};
// Complete apart from the clones, so that what a row adds about them is the only reason left to
// stop.
const Strings kWithClones = {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", "suite-tok-123",
                         "--workdir",            "{R}/work",   "--git-token", "git-tok-123"};

// The base is taken by value, so the shared constants stay as they are; the additions go at the
// end, after the base's own options.
Strings command_line(Strings base, const Strings& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Follows the option's name, as in "--suite-id: must not be empty or blank".
const std::string kBlankValue = ": must not be empty or blank";

// An empty environment variable and a blank one end differently: QUORVELTA_AUTH_TOKEN set to ""
// counts as no token and gives "is required", while two spaces count as a value and give the blank
// message under the option's name.
INSTANTIATE_TEST_SUITE_P(
    EmptyValues, OperatorCommandLine,
    ::testing::Values(
        CommandLineCase{"suite_id_empty", "rirorer", command_line(kPublicSelfHosted, {"--suite-id", "", "--auth-token", "tok"}), 2,
                        "--suite-id" + kBlankValue},
        CommandLineCase{"suite_id_blank", "rirorer", command_line(kPublicSelfHosted, {"--suite-id", " \t", "--auth-token", "tok"}), 2,
                        "--suite-id" + kBlankValue},
        CommandLineCase{"auth_token_empty", "rirorer", command_line(kPublicSelfHosted, {"--suite-id", "S1", "--auth-token", ""}), 2,
                        "--auth-token" + kBlankValue},
        CommandLineCase{"auth_token_from_an_empty_variable", "rirorer", command_line(kPublicSelfHosted, {"--suite-id", "S1"}), 2,
                        "--auth-token is required", {{"QUORVELTA_AUTH_TOKEN", ""}}},
        CommandLineCase{"auth_token_from_a_blank_variable", "rirorer", command_line(kPublicSelfHosted, {"--suite-id", "S1"}), 2,
                        "--auth-token" + kBlankValue, {{"QUORVELTA_AUTH_TOKEN", "  "}}},
        CommandLineCase{"git_token_empty", "rirorer",
                        command_line(kPublicSelfHosted, {"--suite-id", "S1", "--auth-token", "tok", "--git-token", ""}), 2,
                        "--git-token" + kBlankValue},
        CommandLineCase{"git_token_blank", "rirorer",
                        command_line(kPublicSelfHosted, {"--suite-id", "S1", "--auth-token", "tok", "--git-token", " "}), 2,
                        "--git-token" + kBlankValue},
        CommandLineCase{"full_suite_id_empty", "rirorer-full",
                        command_line(kPublicSelfHosted, {"--suite-id", "", "--auth-token", "tok"}), 2, "--suite-id" + kBlankValue},
        CommandLineCase{"task_run_rirorer_token_blank", "rirorer-full",
                        {"task-run", "--task-id", "T1", "--rirorer-auth-token", " ", "--suite-auth-token", "s",
                         "--workdir", "{R}/work", "--log-path", "{R}/work/logs"},
                        2, "--rirorer-auth-token" + kBlankValue},
        CommandLineCase{"task_run_suite_token_empty", "rirorer-full",
                        {"task-run", "--task-id", "T1", "--rirorer-auth-token", "r", "--suite-auth-token", "",
                         "--workdir", "{R}/work", "--log-path", "{R}/work/logs"},
                        2, "--suite-auth-token" + kBlankValue},
        CommandLineCase{"mock_task_token_empty", "rirorer-full",
                        {"task-run-with-mock-task", "--auth-token", "", "--task-id", "T1", "--workdir", "{R}/work",
                         "--log-path", "{R}/work/logs"},
                        2, "--auth-token" + kBlankValue}),
    [](const auto& info) { return info.param.name; });

// Each row expects status 1, so the work folder is not checked here. In second_project_path_wrong
// the first clone is good, which shows that the later ones are checked as well. The base branch
// "app" is refused for its missing "=".
INSTANTIATE_TEST_SUITE_P(
    GivenClones, OperatorCommandLine,
    ::testing::Values(
        CommandLineCase{"project_path_missing", "rirorer", command_line(kWithClones, {"--project-path", "{R}/nope"}), 1,
                        "InvalidValueError: Project path does not exist or is not a directory: {R}/nope"},
        CommandLineCase{"project_path_a_file", "rirorer", command_line(kWithClones, {"--project-path", "{R}/file.txt"}), 1,
                        "InvalidValueError: Project path does not exist or is not a directory: {R}/file.txt"},
        CommandLineCase{"project_path_not_a_clone", "rirorer", command_line(kWithClones, {"--project-path", "{R}/plain"}), 1,
                        "InvalidValueError: Project path '{R}/plain' is not a git clone (no .git found). "
                        "Self-hosted mode requires the repo to be already cloned."},
        CommandLineCase{"project_path_not_a_work_tree", "rirorer", command_line(kWithClones, {"--project-path", "{R}/hollow"}),
                        1, "InvalidValueError: Project path '{R}/hollow' is not a git work tree: "},
        CommandLineCase{"second_project_path_wrong", "rirorer",
                        command_line(kWithClones, {"--project-path", "{R}/app", "--project-path", "{R}/plain"}), 1,
                        "InvalidValueError: Project path '{R}/plain' is not a git clone (no .git found)."},
        CommandLineCase{"project_path_of_the_run_config", "rirorer", command_line(kWithClones, {"--run-config", "{R}/gone.yaml"}),
                        1, "InvalidValueError: Project path does not exist or is not a directory: {R}/gone"},
        CommandLineCase{"runner_repo_not_among_the_clones", "rirorer",
                        command_line(kWithClones, {"--project-path", "{R}/app", "--runner-repo", "acme/api"}), 1,
                        "InvalidValueError: --runner-repo 'acme/api' not found among clones: ['app']"},
        CommandLineCase{"base_branch_without_sign", "rirorer",
                        command_line(kWithClones, {"--project-path", "{R}/app", "--base-branch", "app"}), 1,
                        "InvalidValueError: Invalid --base-branch 'app'. Expected '<repo>=<branch>', e.g. "
                        "'pokemon-backend=develop'."}),
    [](const auto& info) { return info.param.name; });

// Each expected text is one unbroken piece of the output, so order, spacing and line ends count:
// in the full list the three commands must follow the heading directly, with nothing between them.
// Text before or after the piece is not checked.
INSTANTIATE_TEST_SUITE_P(
    Help, OperatorCommandLine,
    ::testing::Values(
        CommandLineCase{"public_command_list", "rirorer", {"--help"}, 0, "", {},
                        "Subcommands:\n"
                        "  task-run-self-hosted        Claim the next task of a test suite from the platform and run "
                        "it.\n"},
        CommandLineCase{"full_command_list", "rirorer-full", {"--help"}, 0, "", {},
                        "Subcommands:\n"
                        "  task-run                    Fetch one task from the platform by its id and run it.\n"
                        "  task-run-self-hosted        Claim the next task of a test suite from the platform and run "
                        "it.\n"
                        "  task-run-with-mock-task     Run a task from a file or by its id against mocked platform "
                        "services (testing).\n"},
        // A command's own help keeps its whole description.
        CommandLineCase{"full_command_help", "rirorer-full", {"task-run", "--help"}, 0, "", {},
                        "quorvelta Code Generator lets you:\n\n- Create a new project using AI\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
