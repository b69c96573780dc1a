// What a finished run reports: run results from the final state, the finish
// body, the AI-interaction record and generated test cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/finish_rirorer_task_body.hpp"
#include "data/rirorer_log_ai_interaction_request.hpp"
#include "data/run_task_results.hpp"
#include "data/test_case.hpp"
#include "data_test_support.hpp"

namespace rirorer::data {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shortens the tables below. Both members are optional, and leaving the title out gives a null
// title, which is what the expected PullRequest values without a title compare against.
RepoPullRequestState pr(std::optional<std::string> url, std::optional<std::string> title = std::nullopt) {
  return RepoPullRequestState({.pr_url = std::move(url), .pr_title = std::move(title)});
}

// Pairs a final state, an ordered set of node names with their states, with the results expected
// from it. The order matters, since the first node state with something usable decides.
struct ResultsCase {
  const char* name;
  FinalState state;
  RunTaskResults expected;
  friend std::ostream& operator<<(std::ostream& os, const ResultsCase& c) { return os << c.name; }
};

class ExtractResultsTest : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ExtractResultsTest, FirstNodeStateWithSomethingUsableDecides) {
  EXPECT_EQ(extract_run_task_results(GetParam().state), GetParam().expected);
}

const std::vector<PullRequest> kWebPr = {
    PullRequest{.url = "https://github.com/acme/web/pull/1", .repo_name = "web", .title = "Fix web"}};

INSTANTIATE_TEST_SUITE_P(
    States, ExtractResultsTest,
    ::testing::Values(
        ResultsCase{"one usable url of two",
                    {{"create_pr", {.repos_pull_request = RepoDict<RepoPullRequestState>{
                                        {"web", pr("https://github.com/acme/web/pull/1", "Fix web")}, {"api", pr(std::nullopt)}}}}},
                    {.pull_request_results = kWebPr}},
        ResultsCase{"blank url skipped, padded url kept",
                    {{"n", {.repos_pull_request = RepoDict<RepoPullRequestState>{{"a", pr("   ")}, {"b", pr("  https://x/pull/2 ")}}}}},
                    {.pull_request_results = std::vector{PullRequest{.url = "  https://x/pull/2 ", .repo_name = "b"}}}},
        ResultsCase{"test run address only",
                    {{"run_tests", {.test_cases_run_details_url = "https://app/runs/9"}}},
                    {.test_case_run_url = "https://app/runs/9"}},
        ResultsCase{"pull requests with an empty address",
                    {{"n", {.repos_pull_request = RepoDict<RepoPullRequestState>{{"web", pr("https://github.com/acme/web/pull/1", "Fix web")}},
                            .test_cases_run_details_url = ""}}},
                    {.pull_request_results = kWebPr}},
        ResultsCase{"only the first node state with results counts",
                    {{"first", {.test_cases_run_details_url = "https://app/runs/1"}},
                     {"second", {.test_cases_run_details_url = "https://app/runs/2"}}},
                    {.test_case_run_url = "https://app/runs/1"}},
        ResultsCase{"an empty node state is passed over",
                    {{"first", {.repos_pull_request = RepoDict<RepoPullRequestState>{}}},
                     {"second", {.test_cases_run_details_url = "https://app/runs/2"}}},
                    {.test_case_run_url = "https://app/runs/2"}},
        ResultsCase{"same address twice gives two results",
                    {{"n", {.repos_pull_request = RepoDict<RepoPullRequestState>{{"a", pr("u")}, {"b", pr("u")}}}}},
                    {.pull_request_results = std::vector{PullRequest{.url = "u", .repo_name = "a"},
                                                         PullRequest{.url = "u", .repo_name = "b"}}}},
        ResultsCase{"nothing usable", {{"n", {.test_cases_run_details_url = " "}}}, {}},
        ResultsCase{"empty state", {}, {}}));

TEST(ExtractResults, MissingStateAndLogLines) {
  test_support::LogCapture log("rirorer.data.run_task_results");
  // A null state gives the same empty result as a state without usable nodes, so callers that need
  // to tell them apart have just the log lines.
  EXPECT_EQ(extract_run_task_results(nullptr), RunTaskResults{});
  EXPECT_THAT(log.messages(), ElementsAre("Extracting run task results from final_state type: NoneType",
                                          "Invalid or missing final_state dict, returning empty RunTaskResults"));

  const FinalState state = {{"create_pr", {.repos_pull_request = RepoDict<RepoPullRequestState>{
                                               {"web", pr("https://github.com/acme/web/pull/1", "Fix web")},
                                               {"api", pr(std::nullopt)}}}}};
  extract_run_task_results(state);
  // The capture keeps gathering over all calls of this test, which is why the checks from here on
  // look for a line among others instead of comparing the full list.
  EXPECT_THAT(log.messages(), Contains("Found node states: ['create_pr']"));
  EXPECT_THAT(log.messages(), Contains("Adding PR result for repo 'web': https://github.com/acme/web/pull/1. pr_title: Fix web"));
  EXPECT_THAT(log.messages(), Contains("Skipping invalid PR URL for repo 'api': None"));
  // Exactly one INFO line has been logged so far, so the earlier null call added none at that
  // level. The match stops after the repository name because the rest is the text form of the
  // state.
  EXPECT_THAT(log.messages_at(logging::INFO), ElementsAre(HasSubstr("Extracted from node 'create_pr' - repos: {'web': ")));

  // The node exists but holds nothing. Each kind of result logs its own line for the node, and the
  // warning comes when no node state proved usable. It is the sole WARNING of the test, so neither
  // the null call nor the skipped address raised one.
  extract_run_task_results(FinalState{{"n", {}}});
  EXPECT_THAT(log.messages(), Contains("No valid repos found in node 'n'"));
  EXPECT_THAT(log.messages(), Contains("No valid test case run URL found in node 'n': None"));
  EXPECT_THAT(log.messages_at(logging::WARNING), ElementsAre("No valid node states found"));
}

// Nodes without a failure are passed over until one has it, and its text comes back unchanged,
// without the node's name. A null state and a state with no failure both give null; the log line
// tells which it was.
TEST(ExtractCriticalFailure, FindsTheFailureOfAnyNodeState) {
  test_support::LogCapture log("rirorer.data.run_task_results");
  EXPECT_EQ(extract_critical_failure(nullptr), std::nullopt);
  EXPECT_THAT(log.messages(), Contains("Invalid or missing final_state dict, returning None"));
  EXPECT_EQ(extract_critical_failure(FinalState{{"build", {.critical_failure = "[build] compile error"}}}),
            "[build] compile error");
  EXPECT_EQ(extract_critical_failure(FinalState{{"a", {}}, {"b", {.critical_failure = "critical failure"}}}),
            "critical failure");
  EXPECT_EQ(extract_critical_failure(FinalState{{"a", {}}}), std::nullopt);
  EXPECT_THAT(log.messages(), Contains("No critical failure found in any node states"));
}

// The body is filled by position: status, then the pull requests, then the test run address.
// Members left off the end stay null.
struct BodyCase {
  const char* name;
  FinishRiroRerTaskBody body;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const BodyCase& c) { return os << c.name; }
};

class FinishBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Comparing the dumped text pins the key order as well as the values. The leaving out applies to
// the body's own keys; inside a pull request a missing title is still written as null, as the
// first case shows.
TEST_P(FinishBodyTest, NeverSendsNullOrAnEmptyList) { EXPECT_EQ(GetParam().body.to_dict().dump(), GetParam().expected); }

// An address is left out when it is null or empty, but not when it is blank: " " is sent. That is
// looser than extract_run_task_results(), which treats a blank address as unusable.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FinishBodyTest,
    ::testing::Values(
        BodyCase{"success with everything",
                 {"SUCCESS",
                  std::vector{PullRequest{.url = "https://x/pull/1", .repo_name = "web", .title = "T1"},
                              PullRequest{.url = "https://x/pull/2", .repo_name = "api", .title = std::nullopt}},
                  "https://app/runs/9"},
                 R"({"status":"SUCCESS","pullRequests":[{"url":"https://x/pull/1","repoName":"web","title":"T1"},)"
                 R"({"url":"https://x/pull/2","repoName":"api","title":null}],"testCaseRunUrl":"https://app/runs/9"})"},
        BodyCase{"failure alone", {"FAILURE"}, R"({"status":"FAILURE"})"},
        BodyCase{"empty list and address", {"FAILURE", std::vector<PullRequest>{}, ""}, R"({"status":"FAILURE"})"},
        BodyCase{"blank address is sent", {"TERMINATED", std::nullopt, " "}, R"({"status":"TERMINATED","testCaseRunUrl":" "})"}));

TEST(FinishBody, TextFormForLogs) {
  // The text form, unlike the wire form, shows every field, uses the field names such as repo_name
  // rather than repoName, and prints null as None.
  EXPECT_EQ(repr(FinishRiroRerTaskBody{"SUCCESS", std::vector{PullRequest{.url = "u"}}, std::nullopt}),
            "FinishRiroRerTaskBody(status='SUCCESS', pull_request_results=[PullRequest(url='u', repo_name=None, "
            "title=None)], test_case_run_url=None)");
}

struct AiCase {
  const char* name;
  RiroRerLogAiInteractionRequest request;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const AiCase& c) { return os << c.name; }
};

class AiInteractionTest : public ::testing::TestWithParam<AiCase> {};

// The order of the output is the writer's own. The third case sets the service before the model,
// yet aiModel is written before aiServiceName.
TEST_P(AiInteractionTest, FixedKeyOrderAndNullsLeftOut) {
  EXPECT_EQ(GetParam().request.to_dict().dump(), GetParam().expected);
}

// A request that does not mention a service gets AI_OFF, so the key disappears just when the
// service is explicitly set to null. An empty prompt is written, since null is the test here and
// not emptiness. Token counts are written even at zero.
INSTANTIATE_TEST_SUITE_P(
    Requests, AiInteractionTest,
    ::testing::Values(
        AiCase{"category only",
               {.event_prompt_category = PromptCategory::PELVERIN_FIX_WORKFLOW},
               R"({"eventPromptCategory":"Pelverin Fix Workflow","inputTokens":0,"outputTokens":0,"aiServiceName":"AI_OFF"})"},
        AiCase{"no service, empty prompt",
               {.event_prompt_category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES, .ai_service_name = std::nullopt,
                .prompt = ""},
               R"({"eventPromptCategory":"Pelverin Review Plan Changes","inputTokens":0,"outputTokens":0,"prompt":""})"},
        AiCase{"as the changes generator builds it",
               {.event_prompt_category = PromptCategory::PELVERIN_GENERATE_CHANGES,
                .ai_service_name = AiServiceName::ANTHROPIC, .ai_model = "model-x", .prompt = "Fix it",
                .prompt_id = "DEBUG_AND_PLAN_PROMPT", .response = "Done", .input_tokens = 120, .output_tokens = 45},
               R"({"eventPromptCategory":"Pelverin Generate Changes","inputTokens":120,"outputTokens":45,)"
               R"("aiModel":"model-x","aiServiceName":"ANTHROPIC","prompt":"Fix it","promptId":"DEBUG_AND_PLAN_PROMPT",)"
               R"("response":"Done"})"},
        AiCase{"every optional set",
               {.event_prompt_category = PromptCategory::PELVERIN_FIX_WORKFLOW, .ai_service_name = AiServiceName::OPEN_AI,
                .ai_model = "m", .prompt = "p", .prompt_id = "i", .response = "r", .log_file_path = "/l"},
               R"({"eventPromptCategory":"Pelverin Fix Workflow","inputTokens":0,"outputTokens":0,"aiModel":"m",)"
               R"("aiServiceName":"OPEN_AI","prompt":"p","promptId":"i","response":"r","logFilePath":"/l"})"}));

TEST(TestCaseRecord, WritesStepsUnderTheirKeyAndReadsBothKeys) {
  // Nulls are written here, in contrast to the interaction request above, and the customSteps
  // member goes out under the key "steps".
  EXPECT_EQ(TestCase{.description = "Only"}.to_dict().dump(), R"({"description":"Only","steps":null,"labels":null})");
  const TestCase full{.description = "D", .customSteps = " a\nb ", .labels = std::vector<std::string>{"x"}};
  // The round trip works on "steps" and has to keep the leading blank, the line feed and the
  // trailing blank inside it.
  EXPECT_EQ(TestCase::from_dict(full.to_dict()), full);

  // The member's own name is accepted as a second key when "steps" is absent. With both present
  // "steps" wins, so the input "1" and "2" below reads as "1".
  const TestCase from_field_name = TestCase::from_dict(core::Json{{"description", "D"}, {"customSteps", "s"}});
  EXPECT_EQ(from_field_name.customSteps, "s");
  EXPECT_EQ(from_field_name.labels, std::nullopt);
  EXPECT_EQ(TestCase::from_dict(core::Json{{"description", "D"}, {"steps", "1"}, {"customSteps", "2"}}).customSteps, "1");
  EXPECT_EQ(TestCase::from_dict(core::Json{{"description", "D"}, {"steps", "  keep  "}, {"other", 1}}).customSteps,
            "  keep  ");
  // The description has no default, so a record without it is refused, while labels and steps may
  // be absent.
  EXPECT_THROW(TestCase::from_dict(core::Json{{"steps", "s"}}), core::InvalidValueError);
}

struct ListingCase {
  const char* name;
  std::vector<TestCase> test_cases;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const ListingCase& c) { return os << c.name; }
};

class GeneratedTestsTextTest : public ::testing::TestWithParam<ListingCase> {};

// Each description gets one tab and a dash, and each step its own line behind two tabs. Every line
// ends in a line feed, including the last, so an empty list still produces the heading line.
TEST_P(GeneratedTestsTextTest, OneLinePerStepBehindTwoTabs) {
  EXPECT_EQ(generated_tests_text(GetParam().test_cases), GetParam().expected);
}

// Steps are split at line feeds and empty pieces are kept. Empty steps give one piece and
// therefore a line of two tabs; "a\r\nb\n" gives "a\r", "b" and "", so the carriage return
// survives and a bare two-tab line closes the listing.
INSTANTIATE_TEST_SUITE_P(
    Listings, GeneratedTestsTextTest,
    ::testing::Values(
        ListingCase{"none", {}, "Generated test cases:\n"},
        ListingCase{"the mock sample",
                    {TestCase{.description = "Verify country field is required on add new company",
                              .customSteps = "login\nGo to company list page\nAdd new company\nCheck that country field is required"}},
                    "Generated test cases:\n\t- Verify country field is required on add new company\n\t\tlogin\n"
                    "\t\tGo to company list page\n\t\tAdd new company\n\t\tCheck that country field is required\n"},
        ListingCase{"empty steps", {TestCase{.description = "D", .customSteps = ""}}, "Generated test cases:\n\t- D\n\t\t\n"},
        ListingCase{"trailing line feed and carriage returns",
                    {TestCase{.description = "D", .customSteps = "a\r\nb\n"}},
                    "Generated test cases:\n\t- D\n\t\ta\r\n\t\tb\n\t\t\n"}));

}  // namespace
}  // namespace rirorer::data
