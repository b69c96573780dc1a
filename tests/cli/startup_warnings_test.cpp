// The start-up warnings of the public program, run as an operator runs it:
// real checkouts, a platform on loopback that has no task for the suite.
// What would refuse or fail a task that names no repositories is one warning
// line each, written before the first poll; nothing is refused, and no
// remote is asked (the checkouts' origins lie where nothing answers).
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/text_marks.hpp"
#include "testing/workflow/git_repo_fixture.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;

struct WarningCase {
  std::string name;
  Strings args;      // {R}: the folder of the checkouts
  Strings warnings;  // every warning line before the first poll, in order
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

std::string in_checkouts(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(std::move(text), {{"{R}", root}});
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
  }

  std::string checkouts() const { return (repos_.dir().path() / "checkouts").string(); }

  rirorer::testing::GitRepoFixture repos_;
  FakePlatform platform_;
  CliEnvironment env_;
};

TEST_P(StartupWarningTest, WarnsBeforeTheFirstPollAndRefusesNothing) {
  const WarningCase& c = GetParam();
  Strings args = {"task-run-self-hosted", "--suite-id", "S1",          "--auth-token",       "suite-tok-123",
                  "--git-token",          "git-tok-123", "--task-acquisition", "fetch_once"};
  for (const std::string& arg : c.args) args.push_back(in_checkouts(arg, checkouts()));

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
}

const std::string kRefused = "A task that names no repositories will be refused: ";
const std::string kHeadless =
    "Checkout '{R}/headless' has no origin/HEAD, origin/main or origin/master: a task that names no repositories "
    "will ask the remote for its default branch, whatever --base-branch says, and fails without an answer. Run "
    "`git -C {R}/headless remote set-head origin --auto`.";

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

}  // namespace
}  // namespace rirorer::cli
