// Every start-up check of the three commands, run as the real programs: the
// exact message, a failure status, and not one request to the platform.
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "testing/fake_platform.hpp"
#include "testing/text_marks.hpp"
#include "cli/cli_process.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing_support::CliEnvironment;

// One row of the table: the test runs the program with these arguments and variables, and standard
// error must contain the message. Rows are filled by position, so a row that needs a late field
// spells out the earlier ones: host_with_logged_out_gh passes {} for env to reach true. Add new
// fields at the end, or the existing rows shift.
struct StartupErrorCase {
  // Becomes the last part of the test's name, so it must be unique within one instantiation and
  // hold only letters, digits and underscores. no_workdir may appear in all three tables because
  // their prefixes differ.
  std::string name;
  std::string program;
  Strings args;  // {R}: a scratch folder; {W}: an existing work folder in it
  // Looked for as a substring after its marks are filled, so a fragment such as "colour" is enough
  // where the rest of the wording does not matter.
  std::string message;
  // Marks are filled in the values, not in the variable names.
  std::map<std::string, std::string> env = {};
  // A `gh` on PATH that is installed but not logged in.
  bool gh_logged_out = false;
  // The one request the command may make: reading the task it was given by id.
  std::optional<std::string> allowed_request = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as
// the raw bytes of the struct.
void PrintTo(const StartupErrorCase& c, std::ostream* os) { *os << c.name; }

// Used on arguments, variable values and expected messages alike, so a message names the very path
// the program was given. With root /tmp/x, "{R}/gone" becomes "/tmp/x/gone" and "{W}" becomes
// "/tmp/x/w".
std::string substitute(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(std::move(text), {{"{W}", root + "/w"}, {"{R}", root}});
}

// Its one repository is acme/app, which the project-path rows know by the short name 'app': a path
// file that names only "other" leaves it unmatched.
constexpr const char* kTask =
    R"({"id": "T1", "testSuiteId": "S1", "type": "FIX", "status": "NEW", "codeValidationStrategy": "STATIC_ANALYSIS",
        "errors": [], "settings": {"repositories": [{"id": "r1", "repoName": "acme/app", "mainBranch": "main"}]}})";

// GoogleTest builds a new fixture for every row, so no row sees the files, variables or recorded
// requests of another.
class StartupErrorTest : public ::testing::TestWithParam<StartupErrorCase> {
 protected:
  void SetUp() override {
    // The only folder made here. {R}/gone must stay absent, since the row
    // continue_with_missing_workdir depends on that.
    fs::create_directories(root_.path() / "w");
    root_.write("task.json", kTask);
    // Cloning is on unless a config turns it off, and project paths clash with it; the rows that
    // test the paths themselves pass this file to get beyond that check.
    root_.write("noclone.json", R"({"clone_repository": false})");
    root_.write("bad_config.json", R"({"colour": true})");
    // Valid YAML, but a sequence at the top level, so it is the shape that is refused and not the
    // syntax.
    root_.write("list.yaml", "- a\n- b\n");
    root_.write("bad_remote.yaml", "git_remote: HOST\n");
    // The quotes matter: a bare blank would be read as null. The row expects the pair 'app= ',
    // with app taken from the end of the path and the blank kept as the branch.
    root_.write("blank_branch.yaml", "repos:\n  - path: /src/app\n    base_branch: ' '\n");
    root_.write("empty_paths.json", "[]");
    // Names the task's own repository but puts it beside {W} instead of in it, so only the
    // location is wrong.
    root_.write("outside_paths.json", R"([{"repo_name": "app", "path": ")" + root_.str() + R"(/elsewhere/app"}])");
    // The reverse of the file above: the path lies inside {W}, but the name does not match the
    // task's repository.
    root_.write("other_paths.json", R"({"repo_name": "other", "path": ")" + root_.str() + R"(/w/other"})");
    // The commands must be pointed at this server, or a request made too early would not be
    // recorded and the check on requests would prove nothing.
    env_.platform(platform_.base_url());
  }

  rirorer::testing::TempDir root_;
  rirorer::testing::FakePlatform platform_;
  CliEnvironment env_;
};

TEST_P(StartupErrorTest, RefusesBeforeTheFirstPoll) {
  const StartupErrorCase& c = GetParam();
  for (const auto& [name, value] : c.env) env_.set(name, substitute(value, root_.str()));
  if (c.gh_logged_out) {
    testing_support::install_fake_gh(root_.path() / "bin", 1);
    env_.prepend_path((root_.path() / "bin").string());
  }
  Strings args;
  for (const std::string& arg : c.args) args.push_back(substitute(arg, root_.str()));

  const testing_support::CliResult result = env_.run(c.program, args);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  // A search instead of a comparison, so other output may surround the message. On failure at most
  // the last 2000 bytes of standard output are shown: 2500 bytes start at 500, while 1200 start at
  // 0, because the unsigned subtraction would otherwise wrap and make substr throw.
  EXPECT_NE(result.err.find(substitute(c.message, root_.str())), std::string::npos)
      << "stderr: " << result.err << "\nstdout tail: " << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
  // Each request is flattened to the form allowed_request uses, such as "GET
  // /api/v1/rirorer/tasks/77".
  std::vector<std::string> seen;
  for (const auto& request : platform_.requests()) seen.push_back(request.method + " " + request.path);
  // An allowed request is a permission and not a demand: anything else fails the row, but its
  // absence does not.
  if (c.allowed_request) {
    for (const std::string& request : seen) EXPECT_EQ(request, *c.allowed_request);
  } else {
    // front() is evaluated only when the expectation fails, that is, when there is at least one
    // request.
    EXPECT_TRUE(seen.empty()) << seen.front();
  }
}

// Deliberately without --workdir: no_workdir runs it as it stands, and the other rows supply a
// work folder themselves.
const Strings kSelfHostedLine = {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", "suite-tok-123"};
// Lacks both --log-path and --workdir, so each row can leave out just the one it tests.
const Strings kTaskRunLine = {"task-run", "--task-id", "T1", "--rirorer-auth-token", "r-tok-123", "--suite-auth-token",
                          "s-tok-123"};
// Has a log path but no task source or work folder. The mark is filled only when the test runs,
// since the scratch folder does not exist yet here.
const Strings kMockTaskLine = {"task-run-with-mock-task", "--auth-token", "m-tok-123", "--log-path", "{R}/logs"};

// Takes the base by value, so the shared command lines stay unchanged from row to row.
Strings plus(Strings base, const Strings& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Rows of all three tables expect this text, so the commands must keep the same wording.
const std::string kNoWorkdir =
    "No workdir specified. Provide --workdir or set the PELVERIN_WORKDIR environment variable.";
const std::string kPat = "--git-remote pat requires a token. Pass --git-token or set PELVERIN_GIT_TOKEN.";
const std::string kNoPrBackend =
    "Cannot open pull requests in --git-remote host mode: the 'gh' CLI is not installed/authenticated and no token "
    "was provided. Run `gh auth login`, or pass --git-token / set PELVERIN_GIT_TOKEN. Aborting before running.";

// Blank differs from empty: " " gives this error, while "" counts as no token and leads to kPat in
// pat mode.
const std::string kBlankGitToken =
    "InvalidValueError: PELVERIN_GIT_TOKEN is set but blank. Set it to the git token, or unset it.";

// Some rows fix the order of checks: pat_before_the_pull_request_check lacks both a token and gh,
// yet must report the token. The host rows need --project-path, because without it a missing gh is
// only a start-up warning. The blank-token rows pass fetch_once, so a program that got past the
// check would end after a single poll.
INSTANTIATE_TEST_SUITE_P(
    SelfHosted, StartupErrorTest,
    ::testing::Values(
        StartupErrorCase{"no_workdir", "rirorer", kSelfHostedLine, kNoWorkdir},
        StartupErrorCase{"pat_without_token", "rirorer", plus(kSelfHostedLine, {"--workdir", "{W}", "--git-remote", "pat"}),
                         kPat},
        // An empty --git-token is a usage error; an empty variable is no token.
        StartupErrorCase{"pat_with_empty_token", "rirorer", plus(kSelfHostedLine, {"--git-remote", "pat"}), kPat,
                         {{"PELVERIN_WORKDIR", "{W}"}, {"PELVERIN_GIT_TOKEN", ""}}},
        // A variable of blanks would pass for a token at every later check.
        StartupErrorCase{"blank_token_variable_in_host_mode", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--task-acquisition", "fetch_once"}), kBlankGitToken,
                         {{"PELVERIN_GIT_TOKEN", " \t "}}},
        StartupErrorCase{"blank_token_variable_with_checkouts", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--project-path", "{W}", "--task-acquisition",
                                                "fetch_once"}),
                         kBlankGitToken, {{"PELVERIN_GIT_TOKEN", " "}}},
        StartupErrorCase{"blank_token_variable_in_pat_mode", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--git-remote", "pat", "--task-acquisition",
                                                "fetch_once"}),
                         kBlankGitToken, {{"PELVERIN_GIT_TOKEN", "  "}}},
        StartupErrorCase{"pat_before_the_pull_request_check", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--git-remote", "pat", "--project-path", "{W}"}), kPat},
        StartupErrorCase{"host_without_gh", "rirorer", plus(kSelfHostedLine, {"--workdir", "{W}", "--project-path", "{W}"}),
                         kNoPrBackend},
        StartupErrorCase{"host_with_logged_out_gh", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--project-path", "{W}"}), kNoPrBackend, {}, true},
        StartupErrorCase{"base_branch_without_sign", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--base-branch", "app"}),
                         "Invalid --base-branch 'app'. Expected '<repo>=<branch>', e.g. 'pokemon-backend=develop'."},
        StartupErrorCase{"base_branch_blank_repo", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--base-branch", " =develop"}),
                         "Invalid --base-branch ' =develop'. Expected '<repo>=<branch>', e.g. 'pokemon-backend=develop'."},
        StartupErrorCase{"base_branch_from_the_run_config", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--git-token", "git-tok-123", "--run-config",
                                            "{R}/blank_branch.yaml"}),
                         "Invalid --base-branch 'app= '. Expected '<repo>=<branch>', e.g. 'pokemon-backend=develop'."},
        StartupErrorCase{"run_config_not_a_mapping", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--run-config", "{R}/list.yaml"}),
                         "Invalid run-config {R}/list.yaml: expected a mapping at the top level."},
        StartupErrorCase{"run_config_remote_wrong_case", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--run-config", "{R}/bad_remote.yaml"}),
                         "'HOST' is not a valid GitRemoteStrategy"},
        StartupErrorCase{"workflow_config_unknown_key", "rirorer",
                         plus(kSelfHostedLine, {"--workdir", "{W}", "--config-file", "{R}/bad_config.json"}), "colour"}),
    [](const auto& info) { return info.param.name; });

// continue_without_workdir sets PELVERIN_WORKDIR to an existing folder and is still refused: with
// --continue-run the folder must come from the option.
INSTANTIATE_TEST_SUITE_P(
    TaskRun, StartupErrorTest,
    ::testing::Values(
        StartupErrorCase{"no_log_path", "rirorer-full", plus(kTaskRunLine, {"--workdir", "{W}"}),
                         "No log path specified. Provide --log-path."},
        StartupErrorCase{"no_workdir", "rirorer-full", plus(kTaskRunLine, {"--log-path", "{R}/logs"}), kNoWorkdir},
        StartupErrorCase{"continue_without_workdir", "rirorer-full",
                         plus(kTaskRunLine, {"--log-path", "{R}/logs", "--continue-run"}),
                         "No workdir specified. --continue-run requires the full workdir path from the previous run "
                         "(read from .pelverin_state).",
                         {{"PELVERIN_WORKDIR", "{W}"}}},
        StartupErrorCase{"continue_with_missing_workdir", "rirorer-full",
                         plus(kTaskRunLine, {"--log-path", "{R}/logs", "--continue-run", "--workdir", "{R}/gone"}),
                         "--continue-run workdir does not exist: {R}/gone"}),
    [](const auto& info) { return info.param.name; });

// Several rows satisfy the earlier checks to reach a later one. The clash with cloning and the
// empty path list are reported although no work folder is given, so both checks must stay ahead of
// that one. An empty --task-id counts as none. unknown_task_id can be refused only after asking
// the platform, hence its allowed request; the {} and false before it merely fill the fields in
// between.
INSTANTIATE_TEST_SUITE_P(
    MockTask, StartupErrorTest,
    ::testing::Values(
        StartupErrorCase{"both_task_sources", "rirorer-full",
                         plus(kMockTaskLine, {"--task-id", "7", "--task-path", "{R}/task.json"}),
                         "Cannot specify both task_id and task_path. Please provide only one."},
        StartupErrorCase{"no_task_source", "rirorer-full", plus(kMockTaskLine, {"--task-id", ""}),
                         "Must specify either task_id or task_path."},
        StartupErrorCase{"project_paths_with_cloning", "rirorer-full",
                         plus(kMockTaskLine, {"--task-path", "{R}/task.json", "--project-path-file", "{R}/other_paths.json"}),
                         "Cannot use project_path_file when clone_repository is true in config"},
        StartupErrorCase{"no_project_paths", "rirorer-full",
                         plus(kMockTaskLine, {"--task-path", "{R}/task.json", "--config-file", "{R}/noclone.json",
                                          "--project-path-file", "{R}/empty_paths.json"}),
                         "project_paths cannot be empty"},
        StartupErrorCase{"project_outside_workdir", "rirorer-full",
                         plus(kMockTaskLine, {"--task-path", "{R}/task.json", "--config-file", "{R}/noclone.json",
                                          "--project-path-file", "{R}/outside_paths.json", "--workdir", "{W}"}),
                         "Project 'app' path '{R}/elsewhere/app' is not inside workdir '{W}'"},
        StartupErrorCase{"repository_without_project_path", "rirorer-full",
                         plus(kMockTaskLine, {"--task-path", "{R}/task.json", "--config-file", "{R}/noclone.json",
                                          "--project-path-file", "{R}/other_paths.json", "--workdir", "{W}"}),
                         "Repository 'app' not found in project paths"},
        StartupErrorCase{"no_workdir", "rirorer-full", plus(kMockTaskLine, {"--task-path", "{R}/task.json"}), kNoWorkdir},
        // An empty project-path file counts as none: no clash with cloning.
        StartupErrorCase{"empty_project_path_file_is_none", "rirorer-full",
                         plus(kMockTaskLine, {"--task-path", "{R}/task.json", "--project-path-file", ""}), kNoWorkdir},
        StartupErrorCase{"unknown_task_id", "rirorer-full", plus(kMockTaskLine, {"--task-id", "77", "--workdir", "{W}"}),
                         "Task with ID 77 not found", {}, false, "GET /api/v1/rirorer/tasks/77"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
