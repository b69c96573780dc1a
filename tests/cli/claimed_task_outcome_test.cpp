// The public program as an operator runs it, against a platform on loopback
// that injects faults, with canary secrets in the flags, the environment
// and the task: every claimed task gets exactly one outcome, the exit status
// tells success from a failed claim, and no canary shows anywhere.
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;

// The four canaries are distinct strings, so a failed search names the secret that leaked. This
// one alone has a permitted place on the wire: the auth-token header.
constexpr const char* kSuiteToken = "canary-suite-token-7f3a91";
constexpr const char* kGitToken = "canary-git-token-51c0de";
constexpr const char* kModelKey = "canary-model-key-e4b2aa";
// Reaches the program only inside the claimed task's record, through repository(); the other three
// come from the environment or the command line.
constexpr const char* kRepoToken = "canary-repo-token-90ff12";
// The list the searches walk: a canary declared above but left out here would be planted and not
// looked for.
const std::vector<std::string> kCanaries = {kSuiteToken, kGitToken, kModelKey, kRepoToken};

// The S1 in this path has to match the --suite-id the test passes, and the path is the one
// exempted from the rule that requests name the claimed task.
const std::string kClaim = "/api/v1/rirorer/suites/S1/tasks/next";

// A task with two repositories passes its own ids, as the shared-folder row does with r1 and r2,
// so that the folder is the clash under test and not the id.
Json repository(const std::string& name, const std::string& id = "r1") {
  return {{"id", id}, {"repoName", name}, {"mainBranch", "main"}, {"accessToken", kRepoToken}};
}

// A claimable task; `repositories` absent: a record without settings.
Json task_json(std::optional<Json> repositories, const Json& id = "T1") {
  // The environment names mix three that hold canaries with APP_GREETING, which holds a plain
  // value. The env file check relies on that mix: one line may come out of the four names.
  Json task = {{"id", id},
               {"testSuiteId", "S1"},
               {"type", "FIX"},
               {"status", "NEW"},
               {"codeValidationStrategy", "STATIC_ANALYSIS"},
               {"errors", Json::array()},
               {"environmentVariableNames",
                Json::array({{{"name", "PELVERIN_GIT_TOKEN"}},
                             {{"name", "QUORVELTA_AUTH_TOKEN"}},
                             {{"name", "ANTHROPIC_API_KEY"}},
                             {{"name", "APP_GREETING"}}})}};
  // With nullopt the settings key is missing altogether, which is a different record from one with
  // null settings or an empty list of repositories.
  if (repositories) task["settings"] = {{"repositories", *repositories}};
  return task;
}

Json one_repository(const std::string& name) { return Json::array({repository(name)}); }

// The defaults describe a claim that yields no task: exit status 0, no outcome, no refusal and no
// env file, so such rows give just a name and a reply. Many rows are positional and the designated
// ones must follow declaration order too, so moving a field changes or breaks them.
struct OutcomeCase {
  std::string name;
  // Replies to the claim, in order: a 503 followed by a task expects the program to ask again and
  // run what the second answer gives.
  std::vector<FakeReply> claim;
  // A refused task still exits 0; the rows that expect 1 are those where the claim itself fails,
  // by a 401 or an unusable endpoint.
  int exit_code = 0;
  // Refusals and finishes sent for the claimed task.
  std::size_t outcomes = 0;
  // Left unset, the title is not looked at, and the outcome count alone tells whether a refusal
  // was due. Set, it also demands exactly one refusal.
  std::optional<std::string> refusal_title = std::nullopt;
  std::string err_part = "";  // expected in standard error
  // Applied after SetUp's variables and before the program starts.
  std::map<std::string, std::string> env = {};
  bool token_from_environment = false;  // no --auth-token on the command line
  // False is a check as well: the file must then be absent.
  bool env_file_written = false;
  // The id under which the claimed task is marked, refused or finished.
  std::string task_id = "T1";
  std::string log_part = "";  // expected in the log on standard output
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class ClaimedTaskOutcome : public ::testing::TestWithParam<OutcomeCase> {
 protected:
  // The suite token is put in the environment for every row, so a row that drops the flag still
  // has a token to run with.
  void SetUp() override {
    env_.platform(platform_.base_url());
    env_.set("QUORVELTA_AUTH_TOKEN", kSuiteToken);
    env_.set("PELVERIN_GIT_TOKEN", kGitToken);
    env_.set("ANTHROPIC_API_KEY", kModelKey);
    env_.set("APP_GREETING", "hello");
  }

  // Every file the run left in its work directory, as text.
  std::vector<std::pair<fs::path, std::string>> run_files() const {
    std::vector<std::pair<fs::path, std::string>> files;
    // The recursive iterator throws on a missing folder, and a run that ends before setting up a
    // task need not have made one; no folder counts as no files.
    if (!fs::exists(workdir())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(workdir()))
      if (entry.is_regular_file()) files.emplace_back(entry.path(), testing_support::read_text(entry.path()));
    return files;
  }
  fs::path workdir() const { return env_.home() / "work"; }

  FakePlatform platform_;
  CliEnvironment env_;
};

// The platform's answers are all in place before the single run, and everything after it reads
// what was recorded: requests, both output streams and the files left behind. The checks hold for
// every row, with the row's fields adding its own expectations.
TEST_P(ClaimedTaskOutcome, OneOutcomePerClaimedTaskAndNoCanaryAnywhere) {
  const OutcomeCase& c = GetParam();
  // Built from the expected id, so the row claiming the number 12345 passes only if the program
  // writes it as the text 12345 in its paths.
  const std::string task = "/api/v1/rirorer/tasks/" + c.task_id;
  platform_.on("POST", kClaim, c.claim);
  platform_.on("PATCH", task, {FakeReply::data(Json::object())});
  platform_.on("GET", task, {FakeReply::data(task_json(one_repository("acme/app")))});
  platform_.on("POST", task + "/phases", {FakeReply::data({{"id", "P1"}})});
  platform_.on("POST", task + "/refuse", {FakeReply::data(Json::object())});
  for (const auto& [name, value] : c.env) env_.set(name, value);
  std::vector<std::string> args = {"task-run-self-hosted", "--suite-id", "S1", "--task-acquisition", "fetch_once",
                                   "--workdir", workdir().string(), "--mock-agent"};
  // With the flag the token is given twice, by flag and by environment, with the same value;
  // without it the environment is the only source.
  if (!c.token_from_environment) args.insert(args.end(), {"--auth-token", kSuiteToken});

  const testing_support::CliResult result = env_.run("rirorer", args);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  if (!c.err_part.empty()) {
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
  }
  if (!c.log_part.empty()) {
    EXPECT_NE(result.out.find(c.log_part), std::string::npos) << result.out;
  }

  const auto refusals = platform_.requests("POST", task + "/refuse");
  std::size_t finishes = 0;
  // A PATCH counts as a finish when it carries a status other than IN_PROGRESS. A run that marks
  // the task IN_PROGRESS and then refuses it gives 0 finishes and 1 refusal, hence 1 outcome; one
  // that also sent a final status would give 2 and fail.
  for (const auto& patch : platform_.requests("PATCH", task))
    finishes += patch.json().contains("status") && patch.json()["status"] != "IN_PROGRESS";
  EXPECT_EQ(refusals.size() + finishes, c.outcomes);
  // Whatever else was asked of the platform names the claimed task by its id.
  for (const auto& request : platform_.requests()) {
    if (request.path != kClaim) {
      EXPECT_TRUE(request.path.starts_with(task)) << request.path;
    }
  }
  if (c.refusal_title) {
    // An assertion that stops the test, since the next line indexes the first refusal.
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].json()["refusalTitle"], *c.refusal_title);
  }
  for (const auto& request : platform_.requests()) {
    // No request names an empty task id.
    EXPECT_FALSE(request.path.ends_with("/tasks/")) << request.path;
    EXPECT_EQ(request.path.find("//"), std::string::npos) << request.path;
    // Holds for the claim as well as for the task's requests, and pins the header to the exact
    // token, which is why the search below can leave this header out.
    EXPECT_EQ(request.header("auth-token"), kSuiteToken);
    for (const std::string& canary : kCanaries) {
      EXPECT_EQ(request.target.find(canary), std::string::npos) << request.target;
      EXPECT_EQ(request.body.find(canary), std::string::npos) << request.method << " " << request.path;
      for (const auto& [name, value] : request.headers) {
        // Header names are compared as recorded, in lower case; every other header is searched for
        // all four canaries, the suite token included.
        if (name != "auth-token") {
          EXPECT_EQ(value.find(canary), std::string::npos) << name;
        }
      }
    }
  }

  // Read once the program has ended, so the logs and the env file are searched in their final
  // state.
  const auto files = run_files();
  for (const std::string& canary : kCanaries) {
    EXPECT_EQ(result.out.find(canary), std::string::npos) << canary;
    EXPECT_EQ(result.err.find(canary), std::string::npos) << canary;
    for (const auto& [path, text] : files) EXPECT_EQ(text.find(canary), std::string::npos) << path;
  }
  for (const auto& [path, text] : files) {
    // One record per line: a name that holds a line break forges none.
    EXPECT_EQ(text.find("\n[2026-01-01] - ERROR - forged"), std::string::npos) << path;
  }
  const fs::path env_file = workdir() / ".env.pelverin";
  // The whole text is compared, so a line for any of the three secret names fails the check just
  // as a missing greeting does.
  if (c.env_file_written) {
    // The worker's own secrets are skipped; the application's variable is kept.
    EXPECT_EQ(testing_support::read_text(env_file), "APP_GREETING=hello\n");
  } else {
    EXPECT_FALSE(fs::exists(env_file));
  }
}

// A task that sets up runs into its clone, whose hosting service is out of reach.
const std::string kCloneFailed = "Clone Repository Failure";
// The rows with this title expect no env file while those with the clone title expect one: setup
// is refused before the file is written, and the clone fails after it.
const std::string kSetupFailed = "Task Setup Failed";

// In positional rows the two numbers after the replies are the exit status and the outcome count,
// so 0, 1 means a clean exit with one refusal. The name with a NUL passes its length, 8, because a
// string built from the bare literal would end at the NUL and become acme/a, an ordinary name. The
// 300 letters exceed the 255 bytes that common Linux file systems allow a file name. The last
// argument names each test after its row, so row names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClaimedTaskOutcome,
    ::testing::Values(
        OutcomeCase{"task_without_settings", {FakeReply::data(task_json(std::nullopt))}, 0, 1, kSetupFailed},
        OutcomeCase{"repository_dot_dot", {FakeReply::data(task_json(one_repository("acme/..")))}, 0, 1,
                    kSetupFailed},
        OutcomeCase{"repository_dot", {FakeReply::data(task_json(one_repository(".")))}, 0, 1, kSetupFailed},
        OutcomeCase{"repository_empty_name", {FakeReply::data(task_json(one_repository("")))}, 0, 1, kSetupFailed},
        OutcomeCase{"repository_name_with_nul",
                    {FakeReply::data(task_json(one_repository(std::string("acme/a\0b", 8))))}, 0, 1, kSetupFailed},
        OutcomeCase{"repositories_sharing_a_folder",
                    {FakeReply::data(task_json(Json::array({repository("team-a/app", "r1"),
                                                            repository("team-b/app", "r2")})))},
                    0, 1, kSetupFailed},
        OutcomeCase{"repository_name_too_long_for_a_folder",
                    {FakeReply::data(task_json(one_repository("acme/" + std::string(300, 'x'))))}, 0, 1,
                    kSetupFailed},
        OutcomeCase{"repository_name_with_a_line_break",
                    {FakeReply::data(task_json(one_repository("acme/app\n[2026-01-01] - ERROR - forged log line")))},
                    0, 1, kSetupFailed},
        OutcomeCase{"claim_data_null", {FakeReply::json(200, {{"data", nullptr}})}},
        OutcomeCase{"claim_data_empty", {FakeReply::json(200, {{"data", Json::object()}})}},
        OutcomeCase{"claim_task_without_id", {FakeReply::data({{"testSuiteId", "S1"}, {"status", "NEW"}})}},
        OutcomeCase{.name = "claim_task_id_neither_text_nor_number",
                    .claim = {FakeReply::data({{"id", true}, {"testSuiteId", "S1"}, {"status", "NEW"}})},
                    .log_part = "The claim's answer names no task (the task's 'id' is not a text); taken as no task"},
        OutcomeCase{.name = "claim_task_number_id_refused_by_its_decimal_text",
                    .claim = {FakeReply::data(task_json(std::nullopt, 12345))},
                    .outcomes = 1,
                    .refusal_title = kSetupFailed,
                    .task_id = "12345"},
        OutcomeCase{.name = "claim_task_number_id_run_by_its_decimal_text",
                    .claim = {FakeReply::data(task_json(one_repository("acme/app"), 12345))},
                    .outcomes = 1,
                    .refusal_title = kCloneFailed,
                    .env_file_written = true,
                    .task_id = "12345"},
        OutcomeCase{"claim_record_unreadable_with_id",
                    {FakeReply::data({{"id", "T1"}, {"testSuiteId", "S1"}, {"settings", "not a record"}})}, 0, 1,
                    kSetupFailed},
        OutcomeCase{"claim_5xx_then_200",
                    {FakeReply::status_only(503), FakeReply::data(task_json(one_repository("acme/app")))}, 0, 1,
                    kCloneFailed, "", {}, false, true},
        OutcomeCase{"claim_connection_dropped_then_200",
                    {FakeReply::dropped(), FakeReply::data(task_json(one_repository("acme/app")))}, 0, 1,
                    kCloneFailed, "", {}, false, true},
        OutcomeCase{"suite_token_refused", {FakeReply::status_only(401)}, 1, 0, std::nullopt,
                    "the platform refused the suite token (HTTP 401): check --auth-token"},
        OutcomeCase{"endpoint_without_scheme",
                    {FakeReply::status_only(404)},
                    1,
                    0,
                    std::nullopt,
                    "QUORVELTA_BASE_API_ENDPOINT must be an http or https URL with a host, not 'localhost:9'",
                    {{"QUORVELTA_BASE_API_ENDPOINT", "localhost:9"}}},
        OutcomeCase{"suite_token_from_the_environment",
                    {FakeReply::data(task_json(one_repository("acme/app")))},
                    0,
                    1,
                    kCloneFailed,
                    "",
                    {},
                    true,
                    true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
