/*
 * Calls the option handling of the self-hosted run directly, without starting the program or a
 * platform. Two tables cover the parsing of repository and branch pairs and the check that pull
 * requests can be opened; a fixture covers the merge of a YAML run configuration under options
 * already set. Refusals surface as core::InvalidValueError, so these tests catch that type and
 * look at its text. The last tests cover the builders, whose mock services answer with fixed
 * results.
 */
#include <ostream>

#include <gtest/gtest.h>

#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "cli/commands.hpp"
#include "cli/commands_detail.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::cli {
namespace {

using workflow::AgentWorkFlowStrategy;

using Overrides = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;
using rirorer::testing::LogCapture;

// An empty map in overrides is an accepted result, as in "empty_list"; only std::nullopt marks a
// refusal. The field refused_entry is read for refusals alone.
struct BaseBranchCase {
  std::string name;
  Strings entries;
  std::optional<Overrides> overrides;  // absent: refused
  std::string refused_entry;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const BaseBranchCase& c, std::ostream* os) { *os << c.name; }

class BaseBranchTest : public ::testing::TestWithParam<BaseBranchCase> {};

TEST_P(BaseBranchTest, ParsesRepoEqualsBranch) {
  const BaseBranchCase& c = GetParam();
  if (c.overrides) {
    EXPECT_EQ(_parse_base_branch_overrides(c.entries), *c.overrides);
    return;
  }
  try {
    _parse_base_branch_overrides(c.entries);
    // FAIL() records the failure and returns, so an accepted bad entry does not pass. An exception
    // of another type is not caught here and fails the test as well.
    FAIL() << "accepted";
  } catch (const core::InvalidValueError& e) {
    // The whole message is compared, with the entry exactly as given: " =develop" must keep its
    // leading blank although accepted parts are trimmed.
    EXPECT_EQ(std::string(e.what()), "Invalid --base-branch '" + c.refused_entry +
                                         "'. Expected '<repo>=<branch>', e.g. 'pokemon-backend=develop'.");
  }
}

// The first equals sign splits an entry, so "app=release=1" gives app the branch "release=1". In
// the last row "ok=1" is valid, yet the call throws at "bad" and never gets to name "=also". The
// case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseBranchTest,
    ::testing::Values(BaseBranchCase{"empty_list", {}, Overrides{}, ""},
                      BaseBranchCase{"trimmed_parts", {" app = develop "}, Overrides{{"app", "develop"}}, ""},
                      BaseBranchCase{"further_signs_belong_to_the_branch", {"app=release=1"},
                                     Overrides{{"app", "release=1"}}, ""},
                      BaseBranchCase{"later_entry_wins", {"app=x", "api=y", "app=y"},
                                     Overrides{{"app", "y"}, {"api", "y"}}, ""},
                      BaseBranchCase{"no_sign", {"app"}, std::nullopt, "app"},
                      BaseBranchCase{"no_branch", {"app="}, std::nullopt, "app="},
                      BaseBranchCase{"blank_branch", {"app=  "}, std::nullopt, "app=  "},
                      BaseBranchCase{"no_repo", {"=develop"}, std::nullopt, "=develop"},
                      BaseBranchCase{"blank_repo_quoted_as_typed", {" =develop"}, std::nullopt, " =develop"},
                      BaseBranchCase{"first_bad_entry_stops", {"ok=1", "bad", "=also"}, std::nullopt, "bad"}),
    [](const auto& info) { return info.param.name; });

class RunConfigMergeTest : public ::testing::Test {
 protected:
  // The options carry the path of the file, not its text, so the file must still exist when
  // merge_run_config reads it. Keeping the directory as a fixture member ensures that, and gives
  // each test its own.
  TaskRunSelfHostedOptions with_run_config(const std::string& yaml) {
    TaskRunSelfHostedOptions options;
    options.suite_id = "S";
    options.auth_token = "t";
    options.run_config = dir_.write("run.yaml", yaml).string();
    return options;
  }
  rirorer::testing::TempDir dir_;
};

TEST_F(RunConfigMergeTest, TheFileFillsWhatWasNotGiven) {
  const TaskRunSelfHostedOptions merged = merge_run_config(with_run_config(
      "workdir: /w/base\nrunner: o/api\ngit_remote: pat\nrepos:\n  - path: /src/app\n    base_branch: develop\n"
      "  - path: /src/api\n"));
  EXPECT_EQ(merged.workdir, "/w/base");
  EXPECT_EQ(merged.project_path, (Strings{"/src/app", "/src/api"}));
  EXPECT_EQ(merged.runner_repo, "o/api");
  // The key is the last component of the path: /src/app with develop becomes "app=develop".
  // /src/api names no base branch and so adds no entry.
  EXPECT_EQ(merged.base_branch, Strings{"app=develop"});
  EXPECT_EQ(merged.git_remote, data::GitRemoteStrategy::PAT);
}

TEST_F(RunConfigMergeTest, TheCommandLineWinsAndListsAreDecidedSeparately) {
  TaskRunSelfHostedOptions options = with_run_config(
      "workdir: /w/base\nrunner: o/api\ngit_remote: pat\nrepos:\n  - path: /src/app\n    base_branch: develop\n"
      "  - path: /src/api\n    base_branch: main\n");
  options.workdir = "/mine";
  options.runner_repo = "o/web";
  options.git_remote = data::GitRemoteStrategy::HOST;
  // Only this list is set; base_branch stays unset, so the merge has to decide the two lists
  // independently.
  options.project_path = Strings{"/src/third"};
  const TaskRunSelfHostedOptions merged = merge_run_config(options);
  EXPECT_EQ(merged.workdir, "/mine");
  EXPECT_EQ(merged.runner_repo, "o/web");
  EXPECT_EQ(merged.git_remote, data::GitRemoteStrategy::HOST);
  // A given list replaces the configured one; /src/app and /src/api are not appended.
  EXPECT_EQ(merged.project_path, Strings{"/src/third"});
  // The configured repositories' base branches still apply.
  EXPECT_EQ(merged.base_branch, (Strings{"app=develop", "api=main"}));
}

// The example an operator starts from reads as its comments say.
TEST_F(RunConfigMergeTest, TheExampleFileReadsAsItsCommentsSay) {
  // Suite id and token stay unset here, so the merge must work without them.
  TaskRunSelfHostedOptions options;
  options.run_config = rirorer::testing::examples_dir() + "/run-config.yaml";
  const TaskRunSelfHostedOptions merged = merge_run_config(options);
  EXPECT_EQ(merged.workdir, "/var/lib/rirorer/team-a");
  EXPECT_EQ(merged.project_path, (Strings{"/srv/checkouts/shop-api", "/srv/checkouts/shop-web"}));
  EXPECT_EQ(merged.base_branch, Strings{"shop-api=develop"});
  EXPECT_EQ(merged.runner_repo, "acme/shop-api");
  EXPECT_EQ(merged.git_remote, data::GitRemoteStrategy::HOST);
}

TEST_F(RunConfigMergeTest, WithoutAnySourceTheRemoteModeIsHostAndListsAreEmpty) {
  TaskRunSelfHostedOptions options;
  const TaskRunSelfHostedOptions merged = merge_run_config(options);
  EXPECT_EQ(merged.git_remote, data::GitRemoteStrategy::HOST);
  EXPECT_EQ(merged.project_path, Strings{});
  EXPECT_EQ(merged.base_branch, Strings{});
  EXPECT_EQ(merged.real_prompts, Strings{});
  // The work directory stays absent instead of turning into an empty string, so callers can still
  // tell that none was given.
  EXPECT_EQ(merged.workdir, std::nullopt);
}

TEST_F(RunConfigMergeTest, ARemoteModeOfTheFileMustBeExact) {
  try {
    // The lower-case "pat" is accepted in the tests above, so what is refused here is the spelling
    // in capitals. The check asks only that the message contain the refused value.
    merge_run_config(with_run_config("git_remote: HOST\n"));
    FAIL() << "accepted";
  } catch (const core::InvalidValueError& e) {
    EXPECT_NE(std::string(e.what()).find("HOST"), std::string::npos) << e.what();
  }
}

struct PrBackendCase {
  std::string name;
  Strings project_paths;
  data::GitRemoteStrategy mode;
  std::optional<std::string> token;
  bool gh_available;
  bool gh_asked;
  std::optional<std::string> logged;  // absent: refused (or nothing logged when no project paths)
  bool refused;
};

void PrintTo(const PrBackendCase& c, std::ostream* os) { *os << c.name; }

class PrBackendTest : public ::testing::TestWithParam<PrBackendCase> {};

TEST_P(PrBackendTest, RequiresAWayToOpenPullRequestsOnlyWithProjectPaths) {
  const PrBackendCase& c = GetParam();
  int asked = 0;
  // The capture has to exist before the check runs, or its log lines would be missed.
  LogCapture log("rirorer.main", logging::TRACE);
  auto gh = [&] {
    ++asked;
    return c.gh_available;
  };
  if (c.refused) {
    try {
      _validate_pr_backend(c.project_paths, c.mode, c.token, gh);
      FAIL() << "accepted";
    } catch (const core::InvalidValueError& e) {
      EXPECT_STREQ(e.what(), NO_PR_BACKEND_MESSAGE);
    }
  } else {
    _validate_pr_backend(c.project_paths, c.mode, c.token, gh);
  }
  // Checked after accepted and refused cases alike, so a needless or repeated gh call fails either
  // way.
  EXPECT_EQ(asked, c.gh_asked ? 1 : 0);
  // The complete list of INFO messages is compared, so an extra line fails too, and a refusal must
  // log nothing at that level.
  EXPECT_EQ(log.messages(logging::INFO), c.logged ? Strings{*c.logged} : Strings{});
}

const std::string kTokenOk = "PR backend check OK: git token available -> PR creation enabled.";
const std::string kGhOk = "PR backend check OK: gh CLI authenticated -> PR creation enabled (host mode).";
using data::GitRemoteStrategy;

// An empty token counts as none: "host_with_gh" passes "" and still expects one gh call and the gh
// message. With a token, gh is not asked in either mode.
INSTANTIATE_TEST_SUITE_P(
    Table, PrBackendTest,
    ::testing::Values(PrBackendCase{"no_project_paths_no_check", {}, GitRemoteStrategy::HOST, std::nullopt, false, false,
                                    std::nullopt, false},
                      PrBackendCase{"token_passes_any_mode", {"/a"}, GitRemoteStrategy::HOST, "tok", false, false,
                                    kTokenOk, false},
                      PrBackendCase{"token_passes_pat", {"/a"}, GitRemoteStrategy::PAT, "tok", false, false, kTokenOk,
                                    false},
                      PrBackendCase{"host_with_gh", {"/a"}, GitRemoteStrategy::HOST, "", true, true, kGhOk, false},
                      PrBackendCase{"host_without_gh", {"/a"}, GitRemoteStrategy::HOST, std::nullopt, false, true,
                                    std::nullopt, true},
                      PrBackendCase{"pat_without_token_never_asks_gh", {"/a"}, GitRemoteStrategy::PAT, std::nullopt,
                                    true, false, std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

TEST(Builders, ResolveAgentStrategyDefaultsToClaudeCode) {
  EXPECT_EQ(resolve_agent_strategy(std::nullopt), AgentWorkFlowStrategy::USING_CLAUDE_CODE);
  EXPECT_EQ(resolve_agent_strategy(AgentWorkFlowStrategy::MOCK), AgentWorkFlowStrategy::MOCK);
}

TEST(Builders, EveryCallMakesANewService) {
  // Both results live until the end of the full expression, so a second service cannot reuse the
  // address of the first and compare equal by chance.
  EXPECT_NE(create_quorvelta_api_service("r", "s", "id"), create_quorvelta_api_service("r", "s", "id"));
  EXPECT_NE(create_quorvelta_api_service_mock("r", "s", "id"), create_quorvelta_api_service_mock("r", "s", "id"));
}

TEST(Builders, TheMockPlatformAlwaysReportsTheSampleFailure) {
  const data::StatusResponse status = create_quorvelta_api_service_mock("", "", "")->get_status("any-branch");
  EXPECT_EQ(status, sample_status_response());
  EXPECT_EQ(status.status, "FAILED");
  // This must be an ASSERT: the lines below call front(), which is undefined on an empty list.
  ASSERT_EQ(status.errors->size(), 1u);
  const data::Error& error = status.errors->front();
  EXPECT_EQ(error.error, "First compilation error");
  EXPECT_EQ(error.severity, "CRITICAL");
  EXPECT_EQ(error.affectedTestCases->front().uuid, "aa50c803-68bf-4b2a-980b-8f84b51230c7");
  EXPECT_EQ(error.affectedTestCases->front().stepsToReproduce->front().failingStep, true);
  std::vector<data::TestCase> none;
  // The mock reports success even for an empty list of test cases.
  EXPECT_TRUE(create_quorvelta_cli_service_mock("", "", "")->retest_test_cases_with_mutations("u", none, "b", "c"));
}

}  // namespace
}  // namespace rirorer::cli
