// Real-shaped task documents as the platform serves them, read into the task
// record: fields, predicates, key order, round trip and secret masking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "data/affected_testcase.hpp"
#include "data/rirorer_task.hpp"
#include "data/rirorer_task_status.hpp"
#include "data/test_error.hpp"
#include "data/user_inputs.hpp"
#include "data_test_support.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using test_support::load_fixture;

// The task sits under the "data" key of the served document. With infer_missing true, the default
// here, an absent required key is filled in; with false it is an error.
RirorerTask read_fixture(const std::string& name, bool infer_missing = true) {
  return RirorerTask::from_dict(load_fixture(name)["data"], infer_missing);
}

// The cases below fill this by position, and seven of the members are bool, so a reordering here
// would still compile while changing what is expected.
struct FixtureCase {
  const char* file;
  bool has_iterations;
  bool has_pull_requests;
  bool is_iteration_mode;
  bool is_pull_request_first_call;
  bool should_keep_polling;
  bool is_processable;
  std::size_t stored_values;
  bool strict_read_succeeds;
  friend std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.file; }
};

class TaskFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Two kinds of question are asked: members of the task, and free functions that take it by pointer
// or by reference. In these documents iteration mode goes with having iterations, whether or not
// there are pull requests: the third has iterations and no pull request and is still in that mode.
TEST_P(TaskFixtureTest, PredicatesAnswerAsThePlatformDataSays) {
  const auto& c = GetParam();
  const RirorerTask task = read_fixture(c.file);
  EXPECT_EQ(task.has_iterations(), c.has_iterations);
  EXPECT_EQ(task.has_pull_requests(), c.has_pull_requests);
  EXPECT_EQ(task.is_iteration_mode(), c.is_iteration_mode);
  EXPECT_EQ(task.is_pull_request_first_call(), c.is_pull_request_first_call);
  EXPECT_EQ(should_keep_polling(&task), c.should_keep_polling);
  EXPECT_EQ(is_processable(&task), c.is_processable);
  EXPECT_EQ(get_stored_values(task).size(), c.stored_values);
}

TEST_P(TaskFixtureTest, WritesEveryFieldInOrderAndReadsItBack) {
  const RirorerTask task = read_fixture(GetParam().file);
  const core::Json written = task.to_dict();
  std::vector<std::string> keys;
  // The comparison is sensitive to order and the expected keys are not alphabetical, so this also
  // depends on core::Json keeping keys in the order they were inserted. "project_info" is the one
  // key written with an underscore.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "testSuiteId", "testCaseUuids", "errors", "project_info", "settings",
                                "userInputs", "status", "type", "result", "riroRererationModelType",
                                "codeReviewModelType", "storedValues", "environmentVariableNames",
                                "codeValidationStrategy", "allowHttps"));
  // Everything written reads back to the same record, also strictly: nulls
  // stand for nulls and every required key is written.
  EXPECT_EQ(RirorerTask::from_dict(written, false), task);
}

TEST_P(TaskFixtureTest, StrictReadingOfTaskFiles) {
  const core::Json data = load_fixture(GetParam().file)["data"];
  // Where the strict read succeeds it must agree with the lenient one, which shows that inference
  // changes nothing as long as the required keys are present.
  if (GetParam().strict_read_succeeds) {
    EXPECT_EQ(RirorerTask::from_dict(data, false), RirorerTask::from_dict(data, true));
  } else {
    EXPECT_THROW(RirorerTask::from_dict(data, false), core::InvalidValueError);
  }
}

TEST_P(TaskFixtureTest, NoDumpOrTextFormShowsASecret) {
  // Every token, password and stored value of the fixtures carries this mark.
  const std::string mark = "FIXTURE_";
  const core::Json raw = load_fixture(GetParam().file);
  const RirorerTask task = read_fixture(GetParam().file);
  // The checks further down prove an absence, and they would pass on a fixture that never had a
  // secret. These two assertions stop the test first if the mark is not in the input or was lost
  // while reading.
  ASSERT_THAT(raw.dump(), HasSubstr(mark));
  ASSERT_THAT(task.to_dict().dump(), HasSubstr(mark)) << "the wire form keeps the secrets";

  EXPECT_THAT(redacted(task).dump(), Not(HasSubstr(mark)));
  // Masking the raw document is a separate path from redacting the record. It works on JSON that
  // was never read into a task, including keys the record would drop.
  EXPECT_THAT(utils::mask_secret_fields(raw).dump(), Not(HasSubstr(mark)));
  EXPECT_THAT(repr(task), Not(HasSubstr(mark)));
  std::ostringstream streamed;
  // The stream operator is what a log line or a GoogleTest failure message would use, so it has to
  // mask as repr() does.
  streamed << task;
  EXPECT_THAT(streamed.str(), Not(HasSubstr(mark)));
  // Secrets are replaced by "***" rather than removed, and ordinary fields such as the id keep
  // their value, so that a redacted dump is still useful for tracing a task.
  EXPECT_THAT(redacted(task).dump(), HasSubstr("***"));
  EXPECT_EQ(redacted(task)["id"], task.to_dict()["id"]);
}

// The last document fails the strict read because an iteration lacks "updatePrComments"; a later
// test checks that the error names that key.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TaskFixtureTest,
    ::testing::Values(
        // file, iterations, PRs, iteration mode, PR first call, keep polling, processable, stored values, strict ok
        FixtureCase{"first_run_task.json", false, false, false, false, false, true, 3, true},
        FixtureCase{"pull_request_followup_task.json", true, true, true, false, false, true, 0, true},
        FixtureCase{"unknown_keys_and_nulls_task.json", true, false, true, false, false, true, 1, false}));

TEST(FirstRunTask, ReadsErrorsAffectedTestCasesAndSettings) {
  const RirorerTask task = read_fixture("first_run_task.json");
  EXPECT_EQ(task.id, "RIRORER_TASK_ID");
  EXPECT_EQ(task.testSuiteId, "SUITE_ID");
  EXPECT_EQ(task.status, "NEW");
  EXPECT_EQ(task.type, RirorerTaskType::FIX);
  EXPECT_EQ(task.allowHttps, true);
  EXPECT_EQ(task.codeReviewModelType, std::nullopt);
  EXPECT_EQ(task.codeValidationStrategy, "DEV_CONTAINER");
  EXPECT_EQ(task.testCaseUuids, (std::vector<std::string>{"tc-login", "tc-company"}));

  // The size is asserted before front() and back() are used, because either one on an empty list
  // would be undefined behaviour.
  ASSERT_EQ(task.errors->size(), 2u);
  const Error& error = task.errors->front();
  EXPECT_EQ(error.category, "DISCREPANCY");
  EXPECT_EQ(error.occurrences, 3);
  EXPECT_EQ(error.affectedRunUuids, (std::vector<std::string>{"run-1", "run-2"}));
  EXPECT_EQ(error.jiraIssueUrl, "https://jira.example.test/browse/QA-12");
  EXPECT_EQ(task.errors->back().jiraIssueUrl, std::nullopt);

  // The search goes through the errors, not through testCaseUuids: the first uuid in that list is
  // "tc-login", but the case found is "tc-company".
  const AffectedTestCase* test_case = find_first_affected_test_case(*task.errors);
  ASSERT_NE(test_case, nullptr);
  EXPECT_EQ(test_case->uuid, "tc-company");
  ASSERT_EQ(test_case->stepsToReproduce->size(), 3u);
  EXPECT_EQ(test_case->stepsToReproduce->at(0).meta, (Meta{.url = "https://app.example.test/login", .title = "Login"}));
  EXPECT_EQ(test_case->stepsToReproduce->at(2).failingStep, std::nullopt);
  // An empty string in the document stays an empty string. It is not folded into null, which is
  // what failingStep of the same step holds.
  EXPECT_EQ(test_case->stepsToReproduce->at(2).originalScreenSourcePath, "");
  const Step* failing = find_failing_step(test_case);
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(failing->stepDescription, "Add new company");
  EXPECT_EQ(failing->stepNumber, 3);

  ASSERT_TRUE(task.settings.has_value());
  const Settings& settings = *task.settings;
  ASSERT_EQ(settings.repositories.size(), 2u);
  const RepositoryIntegration& api = settings.repositories[0];
  EXPECT_EQ(api.formatted_repo_name(), "api");
  // The record keeps the token readable, since the run needs it to reach the repository. Masking
  // happens when a task is turned into text or redacted, not when it is read.
  EXPECT_EQ(api.personal_access_token, "ghp_FIXTURE_TOKEN_first_run_api_5c2e");
  EXPECT_EQ(api.process_ports, (std::vector<int>{8000, 8001}));
  EXPECT_EQ(api.commit_strategy, GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER);
  EXPECT_EQ(api.committerEmail, "ada@example.test");
  EXPECT_EQ(settings.repositories[1].provider, GitProvider::BITBUCKET);
  EXPECT_EQ(settings.repositories[1].git_remote_strategy, GitRemoteStrategy::HOST);
  EXPECT_EQ(settings.repositories[1].commit_strategy, GitCommitStrategy::ALWAYS_COMMIT_ON_HOST_MACHINE);
  EXPECT_EQ(settings.commit_produce_strategy(), CommitStrategy::CREATE_NEW);
  EXPECT_EQ(settings.tests_target_repo_name(), "acme/web");
  EXPECT_EQ(settings.pullRequestLabelsOnIncomplete, std::nullopt);

  ASSERT_TRUE(task.project_info.has_value());
  EXPECT_EQ(task.project_info->name, "Company admin");
  EXPECT_EQ(task.project_info->database, "");
  EXPECT_EQ(task.project_info->github_integration.repo_name, "acme/backoffice");

  EXPECT_EQ(task.userInputs->ticket->title, "Country must be required");
  EXPECT_EQ(get_selected_repository_ids(task.userInputs), (std::vector<std::string>{"repo-api"}));
  // This document has no iterations, and the function answers with a neutral one, no comment
  // update and an empty request, so callers need not test for an empty list first.
  EXPECT_EQ(get_last_iteration(task.userInputs, task.type), (Iteration{.updatePrComments = false, .directRequest = ""}));
  EXPECT_EQ(task.userInputs->documentationMode, RirorerTaskDocumentation::SKIP_EXISTING_FILES);

  ASSERT_EQ(task.stored_values->size(), 3u);
  EXPECT_EQ(task.stored_values->at(2).path, "/data/upload.csv");
  EXPECT_EQ(task.environment_variable_names,
            (std::vector<EnvironmentVariableName>{{.name = "STRIPE_KEY"}, {.name = "MAPS_KEY"}}));
}

TEST(PullRequestFollowUp, ReadsIterationsAndEarlierResults) {
  const RirorerTask task = read_fixture("pull_request_followup_task.json");
  EXPECT_EQ(task.type, RirorerTaskType::PULL_REQUEST);
  // An empty list in the record is a different value from null, which the document with nulls
  // produces for the same field.
  EXPECT_EQ(task.errors, std::vector<Error>{});
  ASSERT_TRUE(task.result.has_value());
  ASSERT_EQ(task.result->pullRequests->size(), 3u);
  EXPECT_EQ(task.result->pullRequests->at(2),
            (PullRequest{.url = "https://github.com/acme/api/pull/17", .repo_name = "acme/api", .title = "Fix country field"}));
  EXPECT_EQ(task.result->testCaseRun, Result::TestCaseRun{.url = "https://app.example.test/runs/88"});
  EXPECT_EQ(task.result->deployedApp, DeployedApp{.url = "https://preview.example.test"});

  const auto& inputs = task.userInputs;
  EXPECT_EQ(inputs->documentationMode, RirorerTaskDocumentation::REPLACE_EXISTING_FILES);
  // The three iterations split into the last, which is the current one, and the two before it,
  // returned oldest first. The last request is three blanks and is stored that way; trimming is
  // left to the functions that judge it.
  EXPECT_EQ(get_all_iterations(inputs, task.type).size(), 3u);
  EXPECT_EQ(get_last_iteration(inputs, task.type).directRequest, "   ");
  EXPECT_THAT(get_previous_iterations(inputs, task.type),
              ElementsAre(Iteration{.updatePrComments = true, .directRequest = ""},
                          Iteration{.updatePrComments = false, .directRequest = "Rename the button to Save"}));
  // The current iteration is blank and asks for no review: only a new test run.
  EXPECT_TRUE(is_iteration_update_testcase_only(inputs, task.type));
  // Null means that no selection was given. The first-run document, by contrast, yields a list
  // with one id.
  EXPECT_EQ(get_selected_repository_ids(inputs), std::nullopt);
  EXPECT_EQ(task.stored_values, std::vector<StoredValue>{});
}

TEST(UnknownKeysAndNulls, NullsStayNullAndUnknownKeysAreDropped) {
  // The capture starts before the fixture is read, so it sees the warning whether it is raised
  // during the read or when commit_produce_strategy() is asked. An unknown strategy costs a
  // warning and not an exception, and the answer is then AMEND.
  test_support::LogCapture settings_log("rirorer.data.settings");
  const RirorerTask task = read_fixture("unknown_keys_and_nulls_task.json");
  EXPECT_EQ(task.testSuiteId, std::nullopt);
  EXPECT_EQ(task.errors, std::nullopt);
  EXPECT_EQ(task.project_info, std::nullopt);
  EXPECT_EQ(task.allowHttps, std::nullopt);
  EXPECT_EQ(task.type, RirorerTaskType::UNKNOWN) << "a member name in lower case names no member";
  EXPECT_EQ(task.status, "in_progress");
  EXPECT_TRUE(task.settings->repositories.empty());
  EXPECT_EQ(task.settings->commit_produce_strategy(), CommitStrategy::AMEND);
  EXPECT_THAT(settings_log.messages_at(logging::WARNING), ElementsAre("Unknown commitProduceStrategy value: AMEND"));

  const Iteration& iteration = task.userInputs->iterations->front();
  // Null keeps "not stated" apart from a stated false. The strict read refuses the same iteration
  // instead of filling it in.
  EXPECT_EQ(iteration.updatePrComments, std::nullopt) << "inferred from the missing key";
  EXPECT_EQ(iteration.directRequest, "Add a tooltip");
  EXPECT_EQ(task.userInputs->documentationMode, std::nullopt);
  // The request text "Add a tooltip" is work to be done, so this is more than a new test run. The
  // follow-up document gets the opposite answer because its last request is blank.
  EXPECT_FALSE(is_iteration_update_testcase_only(task.userInputs, task.type));
  EXPECT_EQ(task.result->pullRequests, std::nullopt);
  // Two entries without a usable name still give two records, each equal to a default one; they
  // are not filtered out.
  EXPECT_EQ(task.environment_variable_names, (std::vector<EnvironmentVariableName>{{}, {}}));

  const core::Json written = task.to_dict();
  // Keys the record does not know are not carried along, at the top or inside settings, so reading
  // and writing a document back can lose data. Known keys with null are written as null instead of
  // being left out.
  EXPECT_FALSE(written.contains("ownerEmail"));
  EXPECT_FALSE(written["settings"].contains("gitHub"));
  EXPECT_TRUE(written["errors"].is_null());
}

// The message has to contain the key, since that is what someone correcting a task file by hand
// needs to know.
TEST(UnknownKeysAndNulls, StrictReadingNamesTheMissingRequiredKey) {
  try {
    read_fixture("unknown_keys_and_nulls_task.json", false);
    FAIL() << "expected the strict read to fail";
  } catch (const core::InvalidValueError& e) {
    EXPECT_THAT(e.what(), HasSubstr("updatePrComments"));
  }
}

TEST(RirorerTaskReading, EmptyAndNullDocuments) {
  // An absent key takes the member's default, an empty list for errors and false for allowHttps. A
  // key present with null gives null instead, as the fixture with nulls shows for the same two
  // fields.
  const RirorerTask empty = RirorerTask::from_dict(core::Json::object());
  EXPECT_EQ(empty, RirorerTask{});
  EXPECT_EQ(empty.type, RirorerTaskType::UNKNOWN);
  EXPECT_EQ(empty.errors, std::vector<Error>{});
  EXPECT_EQ(empty.allowHttps, false);
  EXPECT_FALSE(empty.is_iteration_mode());
  EXPECT_TRUE(get_stored_values(empty).empty());

  // A null document counts as an empty one when missing parts may be inferred, and is refused in a
  // strict read.
  EXPECT_EQ(RirorerTask::from_dict(nullptr, true), RirorerTask{});
  EXPECT_THROW(RirorerTask::from_dict(nullptr, false), core::InvalidValueError);
}

TEST(RirorerTaskReading, TypeIsReadLenientlyAndNullStaysNull) {
  struct Case {
    core::Json type;
    std::optional<RirorerTaskType> expected;
  };
  // Names must match exactly, without trimming or changes of case: "FIX " and "pull_request" both
  // become UNKNOWN rather than an error. Null is kept apart as no type at all.
  const std::vector<Case> cases = {
      {"PULL_REQUEST", RirorerTaskType::PULL_REQUEST}, {"DOCUMENTATION", RirorerTaskType::DOCUMENTATION},
      {"pull_request", RirorerTaskType::UNKNOWN},      {"", RirorerTaskType::UNKNOWN},
      {"FIX ", RirorerTaskType::UNKNOWN},              {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // The strict read succeeds with "type" as the sole key, so the task's own top-level keys are
    // not among the required ones.
    const RirorerTask task = RirorerTask::from_dict(core::Json{{"type", c.type}}, false);
    EXPECT_EQ(task.type, c.expected) << c.type.dump();
  }
  // With no type the predicate answers false, so callers may ask it without checking for null
  // first.
  EXPECT_FALSE(RirorerTask::from_dict(core::Json{{"type", nullptr}}).is_pull_request_first_call());
}

TEST(RirorerTaskReading, PullRequestsNeedANonEmptyUrl) {
  // Builds a task from nothing but a result, so that each check below varies the pull request list
  // alone.
  auto task_with = [](core::Json pull_requests) {
    return RirorerTask::from_dict(core::Json{{"result", {{"pullRequests", pull_requests}}}});
  };
  // Entries alone do not count: one with a null or an empty address is ignored, and the next check
  // shows that a single usable address among them is enough.
  EXPECT_FALSE(task_with(core::Json::parse(R"([{"url": null}, {"url": ""}])")).has_pull_requests());
  EXPECT_TRUE(task_with(core::Json::parse(R"([{"url": null}, {"url": ""}, {"url": "u"}])")).has_pull_requests());
  EXPECT_FALSE(task_with(core::Json::array()).has_pull_requests());
  // Null can stand at either level, for the list or for the whole result, and both mean no pull
  // requests.
  EXPECT_FALSE(task_with(nullptr).has_pull_requests());
  EXPECT_FALSE(RirorerTask::from_dict(core::Json{{"result", nullptr}}).has_pull_requests());
}

TEST(RirorerTaskReading, StoredValuesReadWithoutPath) {
  // "path" may be absent even in a strict read and then becomes null.
  const RirorerTask task =
      RirorerTask::from_dict(core::Json::parse(R"({"storedValues": [{"key": "K", "value": "V"}]})"), false);
  EXPECT_THAT(get_stored_values(task), ElementsAre(StoredValue{.key = "K", .value = "V", .path = std::nullopt}));
  // The text form masks the value but leaves the key readable, which is enough to tell stored
  // values apart in a log.
  EXPECT_EQ(repr(task.stored_values->front()), "StoredValue(key='K', value='***', path=None)");
}

// Missing members are written as null, so a reader can count on all three keys. The finish body
// relies on this writer, which is why a pull request without a title appears there with
// "title":null.
TEST(PullRequestRecord, WritesExactlyItsThreeKeys) {
  EXPECT_EQ(PullRequest{.url = "https://x/pull/1"}.to_dict().dump(),
            R"({"url":"https://x/pull/1","repoName":null,"title":null})");
}

}  // namespace
}  // namespace rirorer::data
