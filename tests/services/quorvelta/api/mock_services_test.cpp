// The stand-ins of the platform client.
#include <functional>
#include <ostream>

#include "platform_fixture.hpp"
#include "services/quorvelta/api/quorvelta_api_service_mock.hpp"

namespace rirorer::services::quorvelta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = core::Json;

struct MockCase {
  std::string name;
  std::function<std::string(QuorveltaApiServiceMock&)> call;  // the result as text
  std::string debug_line;
  std::string result;
};
std::ostream& operator<<(std::ostream& os, const MockCase& c) { return os << c.name; }

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::vector<MockCase> mock_cases() {
  return {
      {"generate_test_cases_sample",
       [](auto& m) {
         auto cases = m.generate_test_cases_sample("Company form", 5);
         std::string out = std::to_string(cases.size());
         for (const auto& c : cases)
           out += "|" + c.description.value_or("") + "|" + c.customSteps.value_or("") + "|" +
                  (c.labels ? "labels" : "None");
         return out;
       },
       "Mock generating 5 test cases for description: Company form",
       "1|Verify country field is required on add new company|login\nGo to company list page\nAdd new company\n"
       "Check that country field is required|None"},
      {"get_rirorer_task",
       [](auto& m) {
         auto t = m.get_rirorer_task("T7");
         return t->id.value_or("") + "|" + t->testSuiteId.value_or("") + "|" + t->status.value_or("") + "|" +
                (t->type == data::RirorerTaskType::UNKNOWN ? "UNKNOWN" : "?");
       },
       "Mock getting rirorer task with ID: T7", "T7|mock_suite_id|IN_PROGRESS|UNKNOWN"},
      {"get_next_rirorer_task",
       [](auto& m) { return m.get_next_rirorer_task("h", "v", "host", "ip") ? "task" : "None"; },
       "Mock get_next_rirorer_task - returning None (no tasks)", "None"},
      {"mark_in_progress_rirorer_task", [](auto& m) { return bool_text(m.mark_in_progress_rirorer_task("T7")); },
       "Mock marking rirorer task T7 as in progress", "true"},
      {"update_rirorer_task_status", [](auto& m) { return bool_text(m.update_rirorer_task_status("T7", "FAILURE")); },
       "Mock updating rirorer task T7 status to FAILURE", "true"},
      {"finish_rirorer_task",
       [](auto& m) {
         data::FinishRiroRerTaskBody body;
         body.status = "SUCCESS";
         body.test_case_run_url = "https://runs/1";
         return bool_text(m.finish_rirorer_task("T7", body));
       },
       "Mock finishing rirorer task T7 with body: {'status': 'SUCCESS', 'testCaseRunUrl': 'https://runs/1'}", "true"},
      {"create_phase", [](auto& m) { return m.create_phase("T7", "Start Application").value_or("None"); },
       "Mock creating phase 'Start Application' for task ID T7", "mock_phase_id"},
      {"update_phase", [](auto& m) { return bool_text(m.update_phase("T7", "p", "whatever")); },
       "Mock updating phase p for task ID T7 with status=whatever", "true"},
      {"update_phase_without_status", [](auto& m) { return bool_text(m.update_phase("T7", "p", std::nullopt)); },
       "Mock updating phase p for task ID T7 with status=None", "true"},
      {"update_logs", [](auto& m) { return bool_text(m.update_logs("T7", "p", std::vector<PhaseLogEntry>{})); },
       "Mock updating logs for phase p for task ID T7", "true"},
      {"find_successful_run_by_uuid_and_step",
       [](auto& m) {
         auto run = m.find_successful_run_by_uuid_and_step("uuid-3", "Click save", 4);
         return run->testCaseUuid.value_or("") + "@" + run->createdAt.value_or("");
       },
       "Mock finding successful run for test case UUID uuid-3 and fail step Click save",
       "uuid-3@2025-07-23T17:10:01.848"},
      {"log_ai_interaction_async",
       [](auto& m) {
         m.log_ai_interaction_async("T7", {});
         return std::string("done");
       },
       "Mock log_ai_interaction_async for task T7", "done"},
      {"refuse_rirorer_task", [](auto& m) { return bool_text(m.refuse_rirorer_task("T7", "Title", "Reason")); },
       "Mock refusing rirorer task T7 with title Title and reason Reason", "true"},
      {"enable_https",
       [](auto& m) {
         auto urls = m.enable_https("T7", {"3000", "8080"});
         return urls ? std::to_string(urls->size()) : std::string("None");
       },
       "Mock enabling HTTPS for rirorer task T7 with ports ['3000', '8080']", "0"},
  };
}

class MockOperationTest : public ::testing::TestWithParam<MockCase> {
 protected:
  LogCapture log{"rirorer.services.quorvelta.quorvelta_api_service", logging::DEBUG, rirorer::testing::Propagation::stop};
};

TEST_P(MockOperationTest, WritesOneDebugLineAndAnswersLocally) {
  QuorveltaApiServiceMock mock;
  EXPECT_EQ(GetParam().call(mock), GetParam().result);
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG " + GetParam().debug_line));
}

INSTANTIATE_TEST_SUITE_P(AllOperations, MockOperationTest, ::testing::ValuesIn(mock_cases()),
                         [](const auto& info) { return info.param.name; });

data::StatusResponse failed_run() {
  data::StatusResponse status;
  status.status = "Failed";
  status.detailsUrl = "https://d";
  status.errors = std::vector<data::Error>{data::Error{}};
  return status;
}

TEST(QuorveltaApiServiceMock, StatusIsTheForcedOneOrAFreshPass) {
  QuorveltaApiServiceMock forced(failed_run());
  EXPECT_EQ(forced.get_status("a"), failed_run());
  EXPECT_EQ(forced.get_status("b"), failed_run());

  QuorveltaApiServiceMock plain;
  data::StatusResponse first = plain.get_status("a");
  EXPECT_EQ(first.status, "PASS");
  EXPECT_EQ(first.detailsUrl, "");
  EXPECT_EQ(first.testUrl, "");
  EXPECT_EQ(first.overallResults, std::nullopt);
  ASSERT_TRUE(first.errors);
  first.errors->push_back(data::Error{});
  EXPECT_THAT(*plain.get_status("a").errors, IsEmpty());
}

TEST_F(PlatformTest, MockGetStatusAnswersTheStatusAndSendsTheRest) {
  platform.on("GET", api2("/api/v1/rirorer/tasks/42"), {testing::FakeReply::data(Json{{"id", "42"}})});
  QuorveltaApiServiceMockGetStatus forced(kRirorerToken, kSuiteToken, kSuiteId, failed_run(), options());
  QuorveltaApiServiceMockGetStatus plain(kRirorerToken, kSuiteToken, kSuiteId, std::nullopt, options());

  EXPECT_EQ(forced.get_status("run_1"), failed_run());
  EXPECT_EQ(plain.get_status("run_2").status, "PASS");
  EXPECT_EQ(platform.request_count(), 0u);
  auto debug = api_log.messages("DEBUG");
  ASSERT_EQ(debug.size(), 4u);
  EXPECT_EQ(debug[0], "Mock get_status called for branch: run_1");
  EXPECT_TRUE(debug[1].starts_with("Returning forced status: StatusResponse("));
  EXPECT_EQ(debug[2], "Mock get_status called for branch: run_2");
  EXPECT_EQ(debug[3], "Returning default mock status: PASS");

  auto task = forced.get_rirorer_task("42");
  ASSERT_TRUE(task);
  EXPECT_EQ(platform.requests()[0].header("auth-token"), kRirorerToken);
  EXPECT_EQ(forced.suite_id(), kSuiteId);
}

TEST(MockJsonList, HoldsOneSampleWithoutLabels) {
  const Json& list = mock_json_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].dump(),
            R"({"description":"Verify country field is required on add new company",)"
            R"("customSteps":"login\nGo to company list page\nAdd new company\n)"
            R"(Check that country field is required"})");
}

}  // namespace
}  // namespace rirorer::services::quorvelta
