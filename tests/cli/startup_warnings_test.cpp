// The start-up warnings of the public program, run as an operator runs it:
// real checkouts, a platform on loopback that has no task for the suite, and
// a PATH of the test's making that holds every program a task runs (the
// stand-ins, and the real git) unless a case leaves one out. What would
// refuse or fail a task, or a task that names no repositories, is one
// warning line each, written before the first poll; nothing is refused, and
// no remote is asked (the checkouts' origins lie where nothing answers). The
// work folders are private unless a case opens its own; the rows of the
// functions that word the pull-request and work-folder lines close the file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/startup_warnings.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/fake_gh_program.hpp"
#include "testing/fake_platform.hpp"
#include "testing/locations.hpp"
#include "testing/services/devcontainer/helpers/scratch_npm.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "testing/workflow/git_repo_fixture.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;

// What is on the worker's PATH.
struct Tools {
  // Programs left off: "git", "claude", "quorvelta", "docker", "devcontainer", "ast-grep", "gh".
  Strings missing = {};
  bool compose_plugin = true;  // `docker compose version` answers
  bool gh_logged_in = true;    // `gh auth status` answers 0
  bool npx = false;            // an `npx` that runs the installed dev-container CLI
  // The real npx, npm's state in a scratch folder (ScratchNpm); with the
  // package linked into the work folder's node_modules when asked.
  bool real_npx = false;
  bool package_in_work_folder = false;
};

struct WarningCase {
  std::string name;
  Strings args;      // {R}: the folder of the checkouts
  Strings warnings;  // every warning line before the first poll, in order; {P}: the program's prefix
  Tools tools = {};
  bool git_token = true;
  fs::perms work_mode = fs::perms::owner_all;  // of {R}/work, made before the start
  std::string operators_gitconfig = "";        // the worker's ~/.gitconfig; none when empty
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

std::string in_checkouts(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(
      std::move(text), {{"{R}", root}, {"{P}", fs::path(testing_support::application("rirorer")).parent_path().parent_path().string()}});
}

// The message of each WARNING line of the log on standard output
// ("[<time>] - WARNING - <file>:<line> - <message>") before `end`.
Strings warning_lines_before(const std::string& out, std::size_t end) {
  Strings lines;
  std::size_t start = 0;
  while (start < end) {
    const std::size_t stop = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, stop - start);
    if (const std::size_t level = line.find(" - WARNING - "); level != std::string::npos) {
      const std::size_t message = line.find(" - ", level + 13);
      lines.push_back(message == std::string::npos ? line : line.substr(message + 3));
    }
    start = stop + 1;
  }
  return lines;
}

class StartupWarningTest : public ::testing::TestWithParam<WarningCase> {
 protected:
  void SetUp() override {
    platform_.on("POST", "/api/v1/rirorer/suites/S1/tasks/next", {FakeReply::status_only(404)});
    env_.platform(platform_.base_url());
    // Real clones whose origins then name repositories on a host that never
    // answers: acme/app and acme/api with origin/HEAD and origin/main, and
    // acme/headless with neither (as a clone made without them leaves it).
    for (const std::string name : {"app", "api", "headless"}) {
      const std::string clone = repos_.clone("checkouts/" + name);
      repos_.git(clone, {"remote", "set-url", "origin", "https://example.invalid/acme/" + name + ".git"});
    }
    const std::string headless = checkouts() + "/headless";
    repos_.git(headless, {"remote", "set-head", "origin", "--delete"});
    repos_.git(headless, {"update-ref", "-d", "refs/remotes/origin/main"});
    // Two more whose origins name no hosting repository: a local mirror's
    // path, and a file: URL.
    const std::string mirror = repos_.clone("checkouts/mirror");
    repos_.git(mirror, {"remote", "set-url", "origin", "/srv/mirrors/app.git"});
    const std::string file_url = repos_.clone("checkouts/file-url");
    repos_.git(file_url, {"remote", "set-url", "origin", "file:///srv/mirrors/api.git"});
    // The checkouts that cases make work folders are private, as the
    // service's work folder is; the umask made them 0755.
    for (const std::string name : {"app", "headless", "mirror"})
      fs::permissions(checkouts() + "/" + name, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::string checkouts() const { return (repos_.dir().path() / "checkouts").string(); }
  // What the stand-in npx recorded of each call, one JSON line a call.
  fs::path npx_record() const { return repos_.dir().path() / "npx-calls.jsonl"; }

  // PATH: a folder of each program present, the real git by a link of its own.
  void put_tools_on_path(const Tools& tools) {
    auto present = [&](const std::string& program) {
      return std::find(tools.missing.begin(), tools.missing.end(), program) == tools.missing.end();
    };
    Strings folders;
    if (present("git")) {
      const fs::path folder = repos_.dir().path() / "git-bin";
      fs::create_directories(folder);
      fs::create_symlink(*process::find_program("git"), folder / "git");
      folders.push_back(folder.string());
    }
    if (tools.npx) {
      const fs::path folder = repos_.dir().path() / "npx-bin";
      fs::create_directories(folder);
      fs::create_symlink(fs::path(rirorer::testing::fake_program_dir("fake_recorder")) / "npx", folder / "npx");
      folders.push_back(folder.string());
      env_.set("FAKE_RECORDER_RECORD", npx_record().string());
    }
    if (tools.real_npx) {
      npm_.emplace();
      folders.push_back(npm_->bin_dir());
      // The worker's HOME is a scratch folder already; npm's update notifier
      // is left as npm has it, for the worker to turn off.
      for (const auto& [name, value] : npm_->npm_variables())
        if (name != "HOME" && name != "npm_config_update_notifier") env_.set(name, value);
      if (tools.package_in_work_folder) rirorer::testing::link_installed_devcontainer_cli(checkouts() + "/work");
    }
    for (const auto& [program, target] :
         std::vector<std::pair<std::string, std::string>>{{"claude", "fake_claude"},
                                                          {"quorvelta", "fake_quorvelta"},
                                                          {"docker", "fake_docker"},
                                                          {"devcontainer", "fake_devcontainer"},
                                                          {"ast-grep", "fake_ast_grep"},
                                                          {"gh", "fake_gh"}})
      if (present(program)) folders.push_back(rirorer::testing::fake_program_dir(target));
    std::string path;
    for (const std::string& folder : folders) path += (path.empty() ? "" : ":") + folder;
    env_.set("PATH", path);

    if (tools.compose_plugin) docker_.answer({"compose", "version"}, {.out = "Docker Compose version v2.29.7\n"});
    for (const auto& [name, value] : docker_.env()) env_.set(name, value);
    gh_.set_scenario({{"rules",
                       {{{"args", {"--version"}}, {"stdout", "gh version 2.23.0\n"}},
                        {{"args", {"auth", "status"}}, {"exit", tools.gh_logged_in ? 0 : 1}}}}});
    for (const auto& [name, value] : gh_.env())
      if (name != "PATH") env_.set(name, value);
  }

  rirorer::testing::GitRepoFixture repos_;
  FakePlatform platform_;
  CliEnvironment env_;
  rirorer::testing::FakeDockerScenario docker_{rirorer::testing::fake_program_dir("fake_docker")};
  rirorer::testing::FakeGhProgram gh_{rirorer::testing::fake_program_dir("fake_gh")};
  std::optional<rirorer::testing::ScratchNpm> npm_;
};

TEST_P(StartupWarningTest, WarnsBeforeTheFirstPollAndRefusesNothing) {
  const WarningCase& c = GetParam();
  put_tools_on_path(c.tools);
  Strings args = {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", "suite-tok-123", "--task-acquisition",
                  "fetch_once"};
  if (c.git_token) args.insert(args.end(), {"--git-token", "git-tok-123"});
  for (const std::string& arg : c.args) args.push_back(in_checkouts(arg, checkouts()));
  fs::create_directory(checkouts() + "/work");
  fs::permissions(checkouts() + "/work", c.work_mode, fs::perm_options::replace);
  if (!c.operators_gitconfig.empty()) {
    std::ofstream(env_.home() / ".gitconfig") << c.operators_gitconfig;
    std::ofstream(env_.home() / "mirrors.inc") << "[url \"/srv/acme/\"]\n\tinsteadOf = https://github.com/acme/\n";
  }

  const testing_support::CliResult result = env_.run("rirorer", args);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The one poll came after the start-up: the platform was asked once.
  EXPECT_EQ(platform_.requests("POST", "/api/v1/rirorer/suites/S1/tasks/next").size(), 1u);
  const std::size_t first_poll = result.out.find("Single fetch completed, no actionable task");
  ASSERT_NE(first_poll, std::string::npos) << result.out;
  Strings expected;
  for (const std::string& line : c.warnings) expected.push_back(in_checkouts(line, checkouts()));
  EXPECT_EQ(warning_lines_before(result.out, first_poll), expected) << result.out;
  if (npm_) {
    EXPECT_THAT(npm_->registry_requests(), ::testing::IsEmpty());
  }
  if (c.tools.npx) {
    // npm's update notifier, which asks the registry whatever --offline
    // says, is off for every call.
    std::ifstream calls(npx_record());
    std::size_t count = 0;
    for (std::string line; std::getline(calls, line); ++count)
      EXPECT_EQ(core::Json::parse(line)["env"].value("npm_config_update_notifier", ""), "false") << line;
    EXPECT_GT(count, 0u);
  }
}

const std::string kRefused = "A task that names no repositories will be refused: ";
const std::string kHeadless =
    "Checkout '{R}/headless' has no origin/HEAD, origin/main or origin/master: a task that names no repositories "
    "will ask the remote for its default branch, whatever --base-branch says, and fails without an answer. Run "
    "`git -C {R}/headless remote set-head origin --auto`.";

std::string no_hosting_repository(const std::string& checkout, const std::string& url) {
  return kRefused + "Could not parse repo name from remote URL: " + url + ". Checkout '{R}/" + checkout +
         "' has an origin that names no repository on a hosting service, so --base-branch and its default "
         "branch are not checked for it either. Point origin at the repository's GitHub or Bitbucket URL: `git -C {R}/" +
         checkout + " remote set-url origin <URL>`.";
}

const std::string kFromInstallDeps =
    "Install it with scripts/install-deps.sh and append tools/claude-code/node_modules/.bin to PATH.";
const std::string kNoPullRequests =
    "No usable 'gh' (not installed, or not logged in as this user): a GitHub task whose repository asks for host "
    "mode (gitRemoteStrategy \"host\") without an access token will push its branch and end without a pull "
    "request, and a Bitbucket one in host mode without a token is refused outright. The worker's --git-remote, "
    "--git-token and PELVERIN_GIT_TOKEN play no part for a task that names its repositories. Run `gh auth login` "
    "as the worker's user, or give such a repository an access token.";
std::string no_pull_requests_in(const std::string& clones) {
  return "No git token and no usable 'gh' in --git-remote host mode: a task that names no repositories works in " +
         clones +
         " with these settings and will push its branch and end without a pull request on GitHub, or be refused on "
         "Bitbucket. Run `gh auth login` as the worker's user, or pass --git-token / set PELVERIN_GIT_TOKEN.";
}
std::string open_work_folder(const std::string& folder, const std::string& mode) {
  return "Work folder '" + folder + "' has mode " + mode +
         ", open to other users of this machine: every clone in it is made mode 777, for any of them to read and "
         "change. Run `chmod 700 " + folder + "`.";
}
const std::string kNoGit =
    "Program 'git' not found on PATH: every task clones, branches, commits and pushes with it. Install Debian's git "
    "(scripts/install-deps.sh does).";
const std::string kNoClaude =
    "Program 'claude' (the coding agent) not found on PATH: every agent step will fail. " + kFromInstallDeps;
const std::string kNoQuorvelta =
    "Program 'quorvelta' (the platform's test runner) not found on PATH: \"Run Test Cases\" will fail. Put the test "
    "runner the platform provides on PATH.";
std::string no_compose(const std::string& reason) {
  return "Program 'docker compose' (Docker with its compose v2 plug-in) does not run (`docker compose version`: " +
         reason +
         "): the compose start of the application (the default) and the dev-container road will fail. Install "
         "Docker's own packages with the compose plug-in; Debian's docker-compose is compose v1, which the worker "
         "cannot use.";
}
const std::string kNoDevcontainer =
    "Program 'devcontainer' not found on PATH, nor through `npx --no --offline -- @devcontainers/cli@0.89.0` in the "
    "work folder: the dev-container road will fail at \"Activate DevContainer\". " + kFromInstallDeps;
const std::string kNoAstGrep = "Program 'ast-grep' not found on PATH, nor as {P}/bin/ast-grep: plan lint will fail "
                               "for every repository a plan leaves out. " + kFromInstallDeps;
const Strings kWork = {"--workdir", "{R}/work"};

INSTANTIATE_TEST_SUITE_P(
    Origins, StartupWarningTest,
    ::testing::Values(
        // Neither --base-branch nor the default branch can be checked for it.
        WarningCase{"origin_is_a_local_mirror",
                    {"--workdir", "{R}/work", "--project-path", "{R}/mirror", "--base-branch", "mirror=develop"},
                    {no_hosting_repository("mirror", "/srv/mirrors/app.git")}},
        WarningCase{"origin_is_a_file_url",
                    {"--workdir", "{R}/work", "--project-path", "{R}/app", "--project-path", "{R}/file-url",
                     "--runner-repo", "acme/app"},
                    {no_hosting_repository("file-url", "file:///srv/mirrors/api.git")}},
        WarningCase{"work_folder_as_a_checkout_of_a_mirror",
                    {"--workdir", "{R}/mirror"},
                    {no_hosting_repository("mirror", "/srv/mirrors/app.git")}},
        // The resolver's refusal would name no valid repository and blame the override.
        WarningCase{"base_branch_without_any_checkout",
                    {"--workdir", "{R}/work", "--base-branch", "app=develop", "--base-branch", "api=main"},
                    {"--base-branch override(s) for ['api', 'app'] have no checkout to apply to: no --project-path "
                     "was given and the work folder is not a git clone, and a task that names its repositories "
                     "takes their branches from the task. Pass --project-path for the checkout they are meant for, "
                     "or drop --base-branch."}}),
    [](const auto& info) { return info.param.name; });

// A task that names its repositories takes their remote mode and token from
// them: without `gh`, whatever the worker was given, the line on those
// repositories. The worker's own settings count only where a task naming no
// repositories works in the operator's clones.
INSTANTIATE_TEST_SUITE_P(
    PullRequests, StartupWarningTest,
    ::testing::Values(
        WarningCase{"gh_logged_out", kWork, {kNoPullRequests}, {.gh_logged_in = false}, false},
        WarningCase{"gh_not_installed", kWork, {kNoPullRequests}, {.missing = {"gh"}}, false},
        WarningCase{"gh_logged_in", kWork, {}, {}, false},
        WarningCase{"git_token_without_gh", kWork, {kNoPullRequests}, {.missing = {"gh"}}, true},
        WarningCase{"git_token_with_gh_logged_out", kWork, {kNoPullRequests}, {.gh_logged_in = false}, true},
        WarningCase{"pat_mode_without_gh", {"--workdir", "{R}/work", "--git-remote", "pat"}, {kNoPullRequests},
                    {.missing = {"gh"}}, true},
        WarningCase{"checkout_and_git_token_without_gh", {"--workdir", "{R}/work", "--project-path", "{R}/app"},
                    {kNoPullRequests}, {.missing = {"gh"}}, true},
        WarningCase{"work_folder_clone_without_git_token_or_gh", {"--workdir", "{R}/app"},
                    {kNoPullRequests, no_pull_requests_in("'{R}/app'")}, {.missing = {"gh"}}, false},
        WarningCase{"work_folder_clone_with_git_token_without_gh", {"--workdir", "{R}/app"}, {kNoPullRequests},
                    {.missing = {"gh"}}, true},
        WarningCase{"work_folder_clone_without_git_token_with_gh", {"--workdir", "{R}/app"}, {}, {}, false}),
    [](const auto& info) { return info.param.name; });

// Every clone in the work folder is mode 777: a folder others may enter or
// list is one line, a private one none.
INSTANTIATE_TEST_SUITE_P(
    WorkFolder, StartupWarningTest,
    ::testing::Values(
        WarningCase{"private_0700", kWork, {}},
        WarningCase{"umask_default_0755", kWork, {open_work_folder("{R}/work", "0755")}, {}, true,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec},
        WarningCase{"open_to_all_0777", kWork, {open_work_folder("{R}/work", "0777")}, {}, true, fs::perms::all},
        WarningCase{"group_may_enter_0710", kWork, {open_work_folder("{R}/work", "0710")}, {}, true,
                    fs::perms::owner_all | fs::perms::group_exec},
        WarningCase{"others_may_list_0704", kWork, {open_work_folder("{R}/work", "0704")}, {}, true,
                    fs::perms::owner_all | fs::perms::others_read}),
    [](const auto& info) { return info.param.name; });

std::string off_http_rewrite(const std::string& prefix, const std::string& base) {
  return "The operator's git configuration rewrites " + prefix + " to " + base + " (url." + base +
         ".insteadOf), which is not an HTTP(S) address: a task on the token road (gitRemoteStrategy \"pat\", which "
         "a repository takes unless it asks for host mode) clones from there and then refuses every fetch (\"Need "
         "an HTTPS URL for PAT auth\"). On the token road the hosting service's address after the rewrite must be "
         "HTTP(S); a mirror of another kind belongs to host mode (gitRemoteStrategy \"host\").";
}

// The road is the task's and unknown here: a rewrite of a hosting service's
// address that the token road cannot follow is said, whatever --git-remote
// says. An include is followed; a condition on a clone's folder cannot hold
// outside every repository.
INSTANTIATE_TEST_SUITE_P(
    AddressRewrites, StartupWarningTest,
    ::testing::Values(
        WarningCase{"github_to_a_local_path", kWork,
                    {off_http_rewrite("https://github.com/", "/srv/mirrors/")}, {}, true, fs::perms::owner_all,
                    "[url \"/srv/mirrors/\"]\n\tinsteadOf = https://github.com/\n"},
        WarningCase{"one_bitbucket_repository_to_a_file_url_in_host_mode",
                    {"--workdir", "{R}/work", "--git-remote", "host"},
                    {off_http_rewrite("https://bitbucket.org/acme/app.git", "file:///srv/app.git")}, {}, true,
                    fs::perms::owner_all,
                    "[url \"file:///srv/app.git\"]\n\tinsteadOf = https://bitbucket.org/acme/app.git\n"},
        WarningCase{"every_https_address_to_ssh", kWork, {off_http_rewrite("https://", "ssh://mirror.example/")},
                    {}, true, fs::perms::owner_all,
                    "[url \"ssh://mirror.example/\"]\n\tinsteadOf = https://\n"},
        WarningCase{"included_file", kWork, {off_http_rewrite("https://github.com/acme/", "/srv/acme/")}, {}, true,
                    fs::perms::owner_all,
                    "[include]\n\tpath = mirrors.inc\n"},
        WarningCase{"https_mirror", kWork, {}, {}, true, fs::perms::owner_all,
                    "[url \"https://mirror.example/\"]\n\tinsteadOf = https://github.com/\n"},
        WarningCase{"another_hosting_service", kWork, {}, {}, true, fs::perms::owner_all,
                    "[url \"/srv/gitlab/\"]\n\tinsteadOf = https://gitlab.com/\n"},
        WarningCase{"push_rewrite_only", kWork, {}, {}, true, fs::perms::owner_all,
                    "[url \"ssh://git@github.com/\"]\n\tpushInsteadOf = https://github.com/\n"},
        WarningCase{"inside_a_condition_on_the_clones_folder", kWork, {}, {}, true, fs::perms::owner_all,
                    "[includeIf \"gitdir:/\"]\n\tpath = mirrors.inc\n"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Programs, StartupWarningTest,
    ::testing::Values(
        WarningCase{"no_git", kWork, {kNoGit}, {.missing = {"git"}}},
        WarningCase{"no_agent_program", kWork, {kNoClaude}, {.missing = {"claude"}}},
        WarningCase{"no_agent_program_for_the_mock_agent", {"--workdir", "{R}/work", "--mock-agent"}, {},
                    {.missing = {"claude"}}},
        WarningCase{"no_agent_program_for_a_real_prompt",
                    {"--workdir", "{R}/work", "--mock-agent", "--real-prompt", "IMPLEMENT_PROMPT"}, {kNoClaude},
                    {.missing = {"claude"}}},
        WarningCase{"no_test_runner", kWork, {kNoQuorvelta}, {.missing = {"quorvelta"}}},
        WarningCase{"no_docker", kWork, {no_compose("docker is not on PATH")}, {.missing = {"docker"}}},
        // As with Debian's docker.io alone.
        WarningCase{"no_compose_plugin", kWork, {no_compose("it ended with exit code 2")}, {.compose_plugin = false}},
        WarningCase{"no_devcontainer_cli", kWork, {kNoDevcontainer}, {.missing = {"devcontainer"}}},
        WarningCase{"devcontainer_cli_through_npx", kWork, {}, {.missing = {"devcontainer"}, .npx = true}},
        // npx answers for the package, not with its own version.
        WarningCase{"devcontainer_cli_not_installed_for_the_real_npx", kWork, {kNoDevcontainer},
                    {.missing = {"devcontainer"}, .real_npx = true}},
        // Looked for where a task's commands will run, the work folder.
        WarningCase{"devcontainer_cli_in_the_work_folder_for_the_real_npx", kWork, {},
                    {.missing = {"devcontainer"}, .real_npx = true, .package_in_work_folder = true}},
        WarningCase{"no_ast_grep", kWork, {kNoAstGrep}, {.missing = {"ast-grep"}}},
        WarningCase{"none_of_them",
                    kWork,
                    {kNoGit, kNoClaude, kNoQuorvelta, no_compose("docker is not on PATH"), kNoDevcontainer, kNoAstGrep},
                    {.missing = {"git", "claude", "quorvelta", "docker", "devcontainer", "ast-grep"}}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Checkouts, StartupWarningTest,
    ::testing::Values(
        WarningCase{"two_checkouts_without_runner",
                    {"--workdir", "{R}/work", "--project-path", "{R}/app", "--project-path", "{R}/api"},
                    {kRefused + "multiple checkouts (['app', 'api']) and no --runner-repo. Pass --runner-repo to "
                                "designate the runner app."}},
        // The resolver compares the short names as written: an owner never matches.
        WarningCase{"override_for_no_checkout",
                    {"--workdir", "{R}/work", "--project-path", "{R}/app", "--base-branch", "acme/app=develop"},
                    {kRefused + "--base-branch override(s) for unknown repo(s) ['acme/app']; valid repos: ['app']. "
                                "Name each repository by its short name, as its checkout's origin gives it."}},
        // A runner and overrides that name checkouts are no mistake; the
        // override does not spare the look-up of the default branch.
        WarningCase{"default_branch_not_found_locally",
                    {"--workdir", "{R}/work", "--project-path", "{R}/app", "--project-path", "{R}/headless",
                     "--runner-repo", "acme/app", "--base-branch", "app=develop", "--base-branch", "headless=develop"},
                    {kHeadless}},
        // Without --project-path the work folder is the checkout, when it is one.
        WarningCase{"work_folder_as_the_checkout",
                    {"--workdir", "{R}/headless", "--base-branch", "api=develop"},
                    {kRefused + "--base-branch override(s) for unknown repo(s) ['api']; valid repos: ['headless']. "
                                "Name each repository by its short name, as its checkout's origin gives it.",
                     kHeadless}}),
    [](const auto& info) { return info.param.name; });

// ---- the rows of the functions that word the lines ----

struct PullRequestRow {
  std::string name;
  Strings operator_clones;
  data::GitRemoteStrategy git_remote;
  std::optional<std::string> git_token;
  bool gh_usable;
  Strings expected;
};

void PrintTo(const PullRequestRow& row, std::ostream* os) { *os << row.name; }

class PullRequestWarningRows : public ::testing::TestWithParam<PullRequestRow> {};

TEST_P(PullRequestWarningRows, NameTheSettingsThatDecide) {
  const PullRequestRow& row = GetParam();
  int gh_asked = 0;
  EXPECT_EQ(pull_request_warnings(row.operator_clones, row.git_remote, row.git_token,
                                  [&] {
                                    ++gh_asked;
                                    return row.gh_usable;
                                  }),
            row.expected);
  EXPECT_EQ(gh_asked, 1);
}

using data::GitRemoteStrategy;
const Strings kTwoClones = {"/srv/app", "/srv/api"};

INSTANTIATE_TEST_SUITE_P(
    Rows, PullRequestWarningRows,
    ::testing::Values(
        PullRequestRow{"gh_usable", kTwoClones, GitRemoteStrategy::HOST, std::nullopt, true, {}},
        PullRequestRow{"no_gh_with_a_git_token", {}, GitRemoteStrategy::HOST, "tok", false, {kNoPullRequests}},
        PullRequestRow{"no_gh_no_git_token_no_clones", {}, GitRemoteStrategy::HOST, std::nullopt, false,
                       {kNoPullRequests}},
        PullRequestRow{"no_gh_clones_with_a_git_token", kTwoClones, GitRemoteStrategy::HOST, "tok", false,
                       {kNoPullRequests}},
        PullRequestRow{"no_gh_clones_in_pat_mode", kTwoClones, GitRemoteStrategy::PAT, "tok", false,
                       {kNoPullRequests}},
        PullRequestRow{"no_gh_clones_host_mode_empty_git_token", kTwoClones, GitRemoteStrategy::HOST, "", false,
                       {kNoPullRequests, no_pull_requests_in("'/srv/app', '/srv/api'")}},
        PullRequestRow{"no_gh_clone_host_mode_no_git_token", {"/srv/app"}, GitRemoteStrategy::HOST, std::nullopt,
                       false, {kNoPullRequests, no_pull_requests_in("'/srv/app'")}}),
    [](const auto& info) { return info.param.name; });

struct WorkFolderRow {
  std::string name;
  std::optional<fs::perms> mode;  // absent: no folder there
  std::optional<std::string> shown_mode;
};

void PrintTo(const WorkFolderRow& row, std::ostream* os) { *os << row.name; }

class WorkFolderWarningRows : public ::testing::TestWithParam<WorkFolderRow> {};

TEST_P(WorkFolderWarningRows, NameTheModeAndTheFix) {
  const WorkFolderRow& row = GetParam();
  rirorer::testing::TempDir dir;
  const std::string folder = (dir.path() / "work").string();
  if (row.mode) {
    fs::create_directory(folder);
    fs::permissions(folder, *row.mode, fs::perm_options::replace);
  }
  const std::optional<std::string> warning = work_folder_warning(folder);
  if (row.mode) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  if (row.shown_mode)
    EXPECT_EQ(warning, open_work_folder(folder, *row.shown_mode));
  else
    EXPECT_EQ(warning, std::nullopt);
}

constexpr fs::perms kOwner = fs::perms::owner_all;

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkFolderWarningRows,
    ::testing::Values(
        WorkFolderRow{"private_0700", kOwner, std::nullopt},
        WorkFolderRow{"umask_default_0755",
                      kOwner | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec,
                      "0755"},
        WorkFolderRow{"group_only_0750", kOwner | fs::perms::group_read | fs::perms::group_exec, "0750"},
        WorkFolderRow{"others_may_enter_0701", kOwner | fs::perms::others_exec, "0701"},
        WorkFolderRow{"setgid_and_group_02770", kOwner | fs::perms::group_all | fs::perms::set_gid, "2770"},
        WorkFolderRow{"no_folder", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
