// Each operation of the real platform client against the loopback platform:
// method, path, base, headers, body and how the reply's status decides the
// result.
#include <functional>
#include <ostream>

#include "data/rirorer_task_status.hpp"
#include "platform_fixture.hpp"
#include "support/core/errors.hpp"
#include "support/http/errors.hpp"
#include "testing/fakes/support/http/fake_http_client.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::quorvelta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = core::Json;

// The two credentials the client holds. Only the claim row of the table uses the suite token.
enum class Token { Rirorer, Suite };

// One row drives both the 200 test and the failure test. Operations return different types, so
// each row renders its result as text, which lets them share one table.
struct OperationCase {
  std::string name;
  std::string method;
  std::string path;   // as sent, base prefix included
  std::string query;  // as sent
  Token token;
  // No value means that the request body must be empty, which differs from Json::object(), where
  // "{}" must be sent. The comparison is on dumped text, so keys must be listed in the order they
  // are sent.
  std::optional<Json> body;  // the JSON body sent; none for a GET
  Json reply;                // the 200 reply
  // Runs the operation and renders its result as text.
  std::function<std::string(QuorveltaApiService&)> call;
  std::string on_success;  // result text on 200
  std::string on_failure;  // result text on any other status
};

// GoogleTest uses this to print a failing parameter; without it the struct would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const OperationCase& c) { return os << c.name; }

// Pass no string literal to these overloads: a pointer converts to bool more readily than to an
// optional string, so text("x") would give "true".
std::string text(bool value) { return value ? "true" : "false"; }
// A field that is absent shows as "?", while a missing task shows as "None", so a partly read task
// is not mistaken for a failure.
std::string text(const std::optional<data::RirorerTask>& task) {
  return task ? task->id.value_or("?") + "/" + task->status.value_or("?") : "None";
}
std::string text(const std::optional<std::string>& value) { return value.value_or("None"); }

// The finish_rirorer_task row expects exactly these values under their wire names:
// pull_request_results becomes pullRequests, and test_case_run_url becomes testCaseRunUrl.
data::FinishRiroRerTaskBody finish_body() {
  data::FinishRiroRerTaskBody body;
  body.status = "SUCCESS";
  body.pull_request_results = std::vector<data::PullRequest>{{"https://git/pr/1", "org/web", "Fix login"}};
  body.test_case_run_url = "https://runs/9";
  return body;
}

// Paths include the prefix of the base each operation uses: /kettro for the claim and /api2 for
// the other rows. The name is more than a label: the failure test compares it with
// "get_next_rirorer_task" and "update_logs" to choose what it expects, so renaming either row
// changes those checks.
std::vector<OperationCase> operation_cases() {
  return {
      {"generate_test_cases_sample", "POST", "/api2/api/v1/apps/suite-7/test_cases/generate/sample", "",
       Token::Rirorer, Json{{"description", "Login works"}, {"generationCount", 3}},
       Json{{"data", Json::array({Json{{"description", "Log in"}, {"steps", "open\nsubmit"}}})}},
       [](QuorveltaApiService& s) {
         // Writes the count first, then ":description|steps" for each case. One case gives "1:Log
         // in|open\nsubmit", and the empty list returned on failure gives "0".
         auto cases = s.generate_test_cases_sample("Login works", 3);
         std::string out = std::to_string(cases.size());
         for (const auto& c : cases) out += ":" + c.description.value_or("") + "|" + c.customSteps.value_or("");
         return out;
       },
       "1:Log in|open\nsubmit", "0"},
      {"get_rirorer_task", "GET", "/api2/api/v1/rirorer/tasks/42", "", Token::Rirorer, std::nullopt,
       Json{{"data", {{"id", "42"}, {"status", "NEW"}}}},
       [](QuorveltaApiService& s) { return text(s.get_rirorer_task("42")); }, "42/NEW", "None"},
      {"get_next_rirorer_task", "POST", "/kettro/api/v1/rirorer/suites/suite-7/tasks/next", "", Token::Suite,
       Json::object(), Json{{"data", {{"id", "T9"}, {"status", "NEW"}}}},
       [](QuorveltaApiService& s) { return text(s.get_next_rirorer_task("h-1", "0.1.0", "h", "10.0.0.5")); },
       "T9/NEW", "None"},
      {"mark_in_progress_rirorer_task", "PATCH", "/api2/api/v1/rirorer/tasks/42", "", Token::Rirorer,
       Json{{"status", "IN_PROGRESS"}}, Json::object(),
       [](QuorveltaApiService& s) { return text(s.mark_in_progress_rirorer_task("42")); }, "true", "false"},
      {"update_rirorer_task_status", "PATCH", "/api2/api/v1/rirorer/tasks/42", "", Token::Rirorer,
       Json{{"status", "USER_INTERRUPTED"}}, Json::object(),
       [](QuorveltaApiService& s) { return text(s.update_rirorer_task_status("42", "USER_INTERRUPTED")); }, "true",
       "false"},
      {"finish_rirorer_task", "PATCH", "/api2/api/v1/rirorer/tasks/42", "", Token::Rirorer,
       Json{{"status", "SUCCESS"},
            {"pullRequests",
             Json::array({Json{{"url", "https://git/pr/1"}, {"repoName", "org/web"}, {"title", "Fix login"}}})},
            {"testCaseRunUrl", "https://runs/9"}},
       Json::object(), [](QuorveltaApiService& s) { return text(s.finish_rirorer_task("42", finish_body())); },
       "true", "false"},
      {"create_phase", "POST", "/api2/api/v1/rirorer/tasks/42/phases", "", Token::Rirorer,
       Json{{"name", "Start Application"}}, Json{{"data", {{"id", "p-1"}}}},
       [](QuorveltaApiService& s) { return text(s.create_phase("42", "Start Application")); }, "p-1", "None"},
      {"update_phase", "PATCH", "/api2/api/v1/rirorer/tasks/42/phases/p-1", "", Token::Rirorer,
       Json{{"status", "FAILURE"}}, Json::object(),
       [](QuorveltaApiService& s) { return text(s.update_phase("42", "p-1", "FAILURE")); }, "true", "false"},
      {"update_logs", "POST", "/api2/api/v1/rirorer/tasks/42/phases/p-1/logs", "", Token::Rirorer,
       Json{{"logs", Json::array({Json{{"message", "Cloned web"}, {"createdAt", "2025-01-31T10:00:00.5"}},
                                  Json{{"message", "No time"}, {"createdAt", nullptr}}})}},
       Json::object(),
       [](QuorveltaApiService& s) {
         // The second entry has no time. The expected body holds an explicit null for it, so the
         // key createdAt must be sent and not dropped.
         std::vector<PhaseLogEntry> logs{{"Cloned web", "2025-01-31T10:00:00.5"}, {"No time", std::nullopt}};
         return text(s.update_logs("42", "p-1", logs));
       },
       "true", "false"},
      {"find_successful_run_by_uuid_and_step", "POST", "/api2/api/v1/rirorer/tasks/suite-7/last_successful_step_run",
       "", Token::Rirorer, Json{{"testCaseUuid", "uuid-1"}, {"step", "Click save"}, {"stepNumber", 3}},
       Json{{"data", {{"testCaseUuid", "uuid-1"}, {"createdAt", "2025-07-23T17:10:01.848"}}}},
       [](QuorveltaApiService& s) {
         auto run = s.find_successful_run_by_uuid_and_step("uuid-1", "Click save", 3);
         return run ? run->testCaseUuid.value_or("") + "@" + run->createdAt.value_or("") : "None";
       },
       "uuid-1@2025-07-23T17:10:01.848", "None"},
      {"refuse_rirorer_task", "POST", "/api2/api/v1/rirorer/tasks/42/refuse", "", Token::Rirorer,
       Json{{"refusalTitle", "Clone Repository Failure"}, {"refusalReason", "no access"}}, Json::object(),
       [](QuorveltaApiService& s) {
         return text(s.refuse_rirorer_task("42", "Clone Repository Failure", "no access"));
       },
       "true", "false"},
      {"enable_https", "POST", "/api2/api/v1/rirorer/tasks/42/enable-https", "", Token::Rirorer,
       Json{{"ports", Json::array({"3000", "8080"})}}, Json{{"data", Json::array({"https://a.example", "https://b"})}},
       [](QuorveltaApiService& s) {
         // Each address is followed by ";", so an empty list renders as an empty text and stays
         // distinct from "None", the result of a failed call.
         auto urls = s.enable_https("42", {"3000", "8080"});
         // Spelled as std::string because the lambda's return type is deduced, and both returns
         // must have the same type.
         if (!urls) return std::string("None");
         std::string out;
         for (const auto& u : *urls) out += u + ";";
         return out;
       },
       "https://a.example;https://b;", "None"},
  };
}

// PlatformTest is already a test fixture and is used directly by TEST_F below, so the parameter
// comes in through WithParamInterface instead of TestWithParam, which would bring in a second Test
// base.
class OperationTest : public PlatformTest, public ::testing::WithParamInterface<OperationCase> {
 protected:
  // Used for the successful and the failing replies alike: the status of the answer must not
  // change what was sent.
  void expect_request_shape(const testing::RecordedRequest& seen) {
    const OperationCase& c = GetParam();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.query, c.query);
    EXPECT_EQ(seen.header("auth-token"), c.token == Token::Rirorer ? kRirorerToken : kSuiteToken);
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    if (c.body)
      EXPECT_EQ(seen.json().dump(), c.body->dump());  // keys in order
    else
      EXPECT_EQ(seen.body, "");
  }
};

TEST_P(OperationTest, SendsItsRequestAndReadsA200) {
  const OperationCase& c = GetParam();
  platform.on(c.method, c.path, {testing::FakeReply::json(200, c.reply)});
  // Any request other than the row's own is answered with an empty 200 object, so an operation
  // that sends a further request can still finish. That is why only the first request is checked
  // below.
  platform.set_default_reply(testing::FakeReply::json(200, Json::object()));
  auto service = make_service();

  EXPECT_EQ(c.call(*service), c.on_success);

  auto seen = platform.requests();
  ASSERT_FALSE(seen.empty());
  expect_request_shape(seen[0]);
  // A plain success must neither wait for a retry nor leave an error line.
  EXPECT_THAT(pauses(), IsEmpty());
  EXPECT_THAT(api_log.messages("ERROR"), IsEmpty());
}

// Only 200 is success: a created or empty reply is a failure too.
TEST_P(OperationTest, AnyOtherStatusIsAFailureWithoutRetry) {
  const OperationCase& c = GetParam();
  // Keep retried statuses out of this list: the claim repeats a 503, which would break the count
  // of one request. A 401 or 403 makes the claim throw instead of returning its failure value.
  for (int status : {201, 204, 404, 501}) {
    SCOPED_TRACE(status);
    // The platform and the log are shared by all four rounds, so leftovers of the previous status
    // would spoil the counts below.
    platform.clear_requests();
    api_log.clear();
    // A 204 reply carries no body in HTTP, so its text is empty, and the "Response: " line logged
    // for it ends after the space.
    platform.on(c.method, c.path, {testing::FakeReply::text(status, status == 204 ? "" : "nope")});
    auto service = make_service();

    EXPECT_EQ(c.call(*service), c.on_failure);

    auto seen = platform.requests();
    ASSERT_EQ(seen.size(), 1u) << "no retry and no follow-up request";
    expect_request_shape(seen[0]);
    // For the claim, 404 is the normal answer when there is no task, and it leaves no error line.
    if (c.name != "get_next_rirorer_task" || status != 404) {
      auto errors = api_log.messages("ERROR");
      // update_logs writes one error line more than the others. For every row the first line holds
      // the status and the last one the reply's text, so only those two positions are checked.
      ASSERT_EQ(errors.size(), c.name == "update_logs" ? 3u : 2u);
      EXPECT_THAT(errors[0], HasSubstr(std::to_string(status)));
      EXPECT_EQ(errors.back(), "Response: " + std::string(status == 204 ? "" : "nope"));
    }
  }
  EXPECT_THAT(pauses(), IsEmpty());
}

// The row's name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllOperations, OperationTest, ::testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlatformTest, TheBaseUrlOfEachOperationIsReadAtEachCall) {
  // Nothing injected: the environment decides, and a change shows at the next call.
  ApiServiceOptions o = options();
  // Clears all three injected bases, so that the addresses have to come from the environment
  // variables set below.
  o.base_endpoint_api = o.base_endpoint_api_2 = o.kettro_base_url = std::nullopt;
  // Only the requested paths matter here. A 404 is a quiet failure value for the task calls, but
  // get_status throws on it, hence the EXPECT_THROW below.
  platform.set_default_reply(testing::FakeReply::json(404, Json::object()));
  rirorer::testing::ScopedEnv api1("QUORVELTA_BASE_API_ENDPOINT", (platform.base_url() + "/one").c_str());
  // A null value keeps the variable unset during the test, whatever the machine's own environment
  // holds.
  rirorer::testing::ScopedEnv kettro("QUORVELTA_KETTRO_BASE_URL", nullptr);
  // Created before any value for the second base is set here, and used through both scopes. A base
  // remembered at construction could give neither /two nor /three.
  auto service = make_service(o);
  {
    rirorer::testing::ScopedEnv api2("QUORVELTA_BASE_API_ENDPOINT_2", (platform.base_url() + "/two").c_str());
    service->get_rirorer_task("1");
    service->get_next_rirorer_task();  // no claim base set: the second base
  }
  {
    rirorer::testing::ScopedEnv api2("QUORVELTA_BASE_API_ENDPOINT_2", (platform.base_url() + "/three").c_str());
    service->get_rirorer_task("1");
    // Status requests use the first base, so this one must arrive under /one while the second base
    // is /three.
    EXPECT_THROW(service->get_status("b"), core::RuntimeError);
  }
  std::vector<std::string> paths;
  for (const auto& r : platform.requests()) paths.push_back(r.path);
  EXPECT_THAT(paths, ElementsAre("/two/api/v1/rirorer/tasks/1", "/two/api/v1/rirorer/suites/suite-7/tasks/next",
                                 "/three/api/v1/rirorer/tasks/1", "/one/api/v1/apps/suite-7/status"));
}

// Base and path are joined as they stand: a base ending in "/" followed by "/api/v1/..." gives
// "//api/v1/...". The trailing slash is not trimmed.
TEST_F(PlatformTest, ABaseEndingInASlashGivesTwoSlashes) {
  ApiServiceOptions o = options();
  o.base_endpoint_api_2 = platform.base_url() + "/";
  auto service = make_service(o);
  service->get_rirorer_task("42");
  ASSERT_EQ(platform.request_count(), 1u);
  EXPECT_EQ(platform.requests()[0].path, "//api/v1/rirorer/tasks/42");
}

TEST_F(PlatformTest, IdsAndQueryValuesArePercentEncoded) {
  // Only the status call is given a reply, because it throws at 400 or above. The other two report
  // a failed status through their return values, which this test ignores.
  platform.on("GET", "/api1/api/v1/apps/suite-7/status",
              {testing::FakeReply::json(200, Json{{"detailsUrl", ""}, {"status", "New"}})});
  auto service = make_service();
  // Unencoded, the slash would add a path segment, "?" would start the query and "#" would end it.
  // As one segment the id becomes a%2Fb%3Fc%23d.
  service->get_rirorer_task("a/b?c#d");
  service->update_phase("t 1", "../p", "SUCCESS");
  service->get_status("x&y=z #1");

  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/api2/api/v1/rirorer/tasks/a%2Fb%3Fc%23d");
  // Dots need no encoding, so "../p" becomes "..%2Fp": with its slash encoded it stays a single
  // segment and does not climb to the parent path.
  EXPECT_EQ(seen[1].path, "/api2/api/v1/rirorer/tasks/t%201/phases/..%2Fp");
  EXPECT_EQ(seen[2].path, "/api1/api/v1/apps/suite-7/status");
  // In the query a space becomes %20 and not a plus sign, and "&" and "=" inside the value are
  // encoded so that they cannot start a parameter of their own.
  EXPECT_EQ(seen[2].query, "branchName=x%26y%3Dz%20%231&includeStepsToReproduce=y");
  EXPECT_EQ(seen[2].param("branchName"), "x&y=z #1");
}

// Checked on what the client is asked to send: the loopback server drops
// headers with an empty value.
TEST_F(PlatformTest, TheClaimSendsOnlyThePresentAgentValues) {
  auto capturing = std::make_shared<testing::FakeHttpClient>();
  ApiServiceOptions o = options();
  o.http_client = capturing;
  auto service = make_service(o);
  // The missing third value gives no header at all, whereas the empty fourth value is still sent,
  // as agent-ip with an empty text. What counts is whether a value was given, not whether it is
  // empty.
  service->get_next_rirorer_task("h-1", "0.1.0", std::nullopt, "");
  service->get_next_rirorer_task();

  const auto seen = capturing->requests();
  ASSERT_EQ(seen.size(), 2u);
  http::Headers base{{"auth-token", kSuiteToken}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
  http::Headers with_agent = base;
  // The agent headers come after the three fixed ones. The second call gives no agent values and
  // must send the fixed ones alone.
  with_agent.insert(with_agent.end(), {{"agent-id", "h-1"}, {"agent-ver", "0.1.0"}, {"agent-ip", ""}});
  EXPECT_EQ(seen[0].headers, with_agent);
  EXPECT_EQ(seen[1].headers, base);
}

// The claim loop as the task loop sees it.
TEST_F(PlatformTest, ClaimNoTaskIsA404WithOneDebugLine) {
  const std::string claim = "/kettro/api/v1/rirorer/suites/suite-7/tasks/next";
  // A 404 to the claim means that nothing is waiting: one request, no pause and no error line.
  platform.on("POST", claim, {testing::FakeReply::json(404, Json{{"message", "none"}})});
  auto service = make_service();

  EXPECT_EQ(service->get_next_rirorer_task(), std::nullopt);
  EXPECT_EQ(platform.request_count(), 1u);
  EXPECT_THAT(pauses(), IsEmpty());
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::Contains("No new tasks available for this test suite"));
  EXPECT_THAT(api_log.messages("ERROR"), IsEmpty());
}

TEST_F(PlatformTest, ClaimReadsTheTaskFromData) {
  const std::string claim = "/kettro/api/v1/rirorer/suites/suite-7/tasks/next";
  // The reply holds the record under "data", and the claim reads its fields from there.
  platform.on("POST", claim,
              {testing::FakeReply::data(Json{{"id", "T1"}, {"testSuiteId", "S9"}, {"type", "FIX"}})});
  auto service = make_service();

  auto task = service->get_next_rirorer_task();
  // The lines below dereference the task, so a missing one has to end the test here.
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "T1");
  EXPECT_EQ(task->testSuiteId, "S9");
  EXPECT_EQ(task->type, data::RirorerTaskType::FIX);
  // Keys the reply lacks take their defaults.
  EXPECT_EQ(task->allowHttps, false);
  // Absent keys do not all read alike: errors becomes an empty list and allowHttps becomes false,
  // while status stays without a value.
  EXPECT_EQ(task->errors, std::vector<data::Error>{});
  EXPECT_EQ(task->status, std::nullopt);
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::Contains(HasSubstr("Claiming next task for suite suite-7: " +
                                                                       platform.base_url() + "/kettro")));
}

TEST_F(PlatformTest, ClaimRetriesA503WithTheLoggedDelay) {
  const std::string claim = "/kettro/api/v1/rirorer/suites/suite-7/tasks/next";
  // Replies are served in the order listed, so the first attempt meets the 503 and the second gets
  // the task.
  platform.on("POST", claim, {testing::FakeReply::status_only(503), testing::FakeReply::data(Json{{"id", "T2"}})});
  auto service = make_service();

  auto task = service->get_next_rirorer_task();
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "T2");
  EXPECT_EQ(platform.request_count(), 2u);
  // The recorded pause must match the delay named in the warning, 1.00s. The attempt number there
  // counts the request that failed, the first of ten.
  EXPECT_THAT(pauses(), ElementsAre(1.0));
  EXPECT_THAT(retry_log.messages("WARNING"),
              ElementsAre("Request failed with status 503. Retrying in 1.00s (attempt 1/10)..."));
}

TEST_F(PlatformTest, TaskJsonInDebugLogsHasNoSecrets) {
  // Every value that must stay out of the log contains SECRET, so one search per line covers them
  // all. The entry "user" is marked as well: stored values are masked whatever their key is
  // called.
  Json repository{{"repoName", "org/web"}, {"accessToken", "ghp_SECRET1"}};
  Json task{{"id", "42"},
            {"settings", {{"repositories", Json::array({repository})}}},
            {"storedValues", Json::array({Json{{"key", "admin_password"}, {"value", "hunter2-SECRET"}},
                                          Json{{"key", "user"}, {"value", "alice-SECRET"}}})}};
  // Both operations that read a task get the same record, because each of them logs the reply it
  // received.
  platform.on("GET", api2("/api/v1/rirorer/tasks/42"), {testing::FakeReply::data(task)});
  platform.on("POST", "/kettro/api/v1/rirorer/suites/suite-7/tasks/next", {testing::FakeReply::data(task)});
  auto service = make_service();

  auto read = service->get_rirorer_task("42");
  auto claimed = service->get_next_rirorer_task();
  ASSERT_TRUE(read && claimed);
  // The task itself keeps its values; only the log is masked.
  ASSERT_TRUE(read->stored_values && read->stored_values->size() == 2u);

  auto logged = api_log.messages("DEBUG");
  // Counts the dumped replies. Without this count the test would also pass if the client logged no
  // reply at all and so had nothing to mask.
  int dumps = 0;
  for (const auto& line : logged) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("SECRET")));
    if (line.starts_with("Response JSON: ")) {
      ++dumps;
      EXPECT_THAT(line, HasSubstr("'repoName': 'org/web'"));
      // Masking covers the values only: repository names and the keys of stored values must remain
      // readable in the log.
      EXPECT_THAT(line, HasSubstr("'key': 'admin_password'"));
    }
  }
  EXPECT_EQ(dumps, 2);
}

TEST_F(PlatformTest, StatusUpdateLogsItsBodyAsAMapping) {
  platform.on("PATCH", api2("/api/v1/rirorer/tasks/42"), {testing::FakeReply::json(200, Json::object())});
  auto service = make_service();
  EXPECT_TRUE(service->mark_in_progress_rirorer_task("42"));
  // The line shows the body in single quotes, as a mapping, though the request itself carries
  // JSON. ElementsAre also makes it the only info line of the call.
  EXPECT_THAT(api_log.messages("INFO"),
              ElementsAre("Successfully updated rirorer task 42 with body: {'status': 'IN_PROGRESS'}"));
}

// mark_in_progress goes through the object's own status update.
TEST_F(PlatformTest, MarkInProgressUsesTheOverriddenStatusUpdate) {
  // Overrides just the status update and keeps the constructors, so everything else is the real
  // client. Returning false makes it visible whether the caller passes the override's result on.
  struct Recording : QuorveltaApiServiceImpl {
    using QuorveltaApiServiceImpl::QuorveltaApiServiceImpl;
    bool update_rirorer_task_status(const std::string& id, const std::string& status) override {
      calls.push_back(id + "=" + status);
      return false;
    }
    std::vector<std::string> calls;
  };
  // Built directly and not through make_service, because the test needs the subclass itself and
  // its recorded calls.
  Recording service(kRirorerToken, kSuiteToken, kSuiteId, options());
  EXPECT_FALSE(service.mark_in_progress_rirorer_task("42"));
  EXPECT_THAT(service.calls, ElementsAre("42=IN_PROGRESS"));
  // With no request sent, the false above can only come from the override and not from a failed
  // call.
  EXPECT_EQ(platform.request_count(), 0u);
}

TEST_F(PlatformTest, FinishWithOnlyAStatusSendsOneKey) {
  platform.on("PATCH", api2("/api/v1/rirorer/tasks/42"), {testing::FakeReply::json(200, Json::object())});
  auto service = make_service();
  data::FinishRiroRerTaskBody body;
  body.status = "TERMINATED";
  // An empty list and an empty address count as not given: neither pullRequests nor testCaseRunUrl
  // may appear in the body.
  body.pull_request_results = std::vector<data::PullRequest>{};
  body.test_case_run_url = "";
  EXPECT_TRUE(service->finish_rirorer_task("42", body));
  // Compares the raw text sent, so it also fixes the compact form without spaces.
  EXPECT_EQ(platform.requests()[0].body, R"({"status":"TERMINATED"})");
  EXPECT_THAT(api_log.messages("DEBUG"),
              ::testing::Contains("Finishing rirorer task 42 with payload: {'status': 'TERMINATED'}"));
}

TEST_F(PlatformTest, RefusalSucceedsQuietlyAtDebug) {
  platform.on("POST", api2("/api/v1/rirorer/tasks/42/refuse"), {testing::FakeReply::json(200, Json::object())});
  auto service = make_service();
  EXPECT_TRUE(service->refuse_rirorer_task("42", "t", "r"));
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::Contains("Successfully refused rirorer task 42"));
  // A refusal is reported at debug level only, unlike a status update, which writes an info line
  // on success.
  EXPECT_THAT(api_log.messages("INFO"), IsEmpty());
}

TEST_F(PlatformTest, LastSuccessfulRunSendsStepNumberZeroForAbsentOrZero) {
  platform.on("POST", api2("/api/v1/rirorer/tasks/suite-7/last_successful_step_run"),
              {testing::FakeReply::data(Json{{"testCaseUuid", "u"}, {"createdAt", "c"}})});
  auto service = make_service();
  // A step number that was not given is sent as 0, the same as an explicit 0, so the request does
  // not show which of the two the caller meant.
  service->find_successful_run_by_uuid_and_step("u", "s", std::nullopt);
  service->find_successful_run_by_uuid_and_step("u", "s", 0);
  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].json()["stepNumber"], 0);
  EXPECT_EQ(seen[1].json()["stepNumber"], 0);
}

TEST_F(PlatformTest, LastSuccessfulRunWithoutTheUuidFailsTheRead) {
  platform.on("POST", api2("/api/v1/rirorer/tasks/suite-7/last_successful_step_run"),
              {testing::FakeReply::data(Json{{"createdAt", "2025-07-23T17:10:01.848"}})});
  auto service = make_service();
  // A 200 reply whose record lacks testCaseUuid raises an error. Returning no value is kept for a
  // reply with a failing status, so callers must expect both.
  EXPECT_THROW(service->find_successful_run_by_uuid_and_step("u", "s", 2), core::InvalidValueError);
}

TEST_F(PlatformTest, EnableHttpsReadsMissingDataAsEmptyAndNullAsNone) {
  const std::string path = api2("/api/v1/rirorer/tasks/42/enable-https");
  // Served in turn: the first call gets an object without "data", the second one whose "data" is
  // null.
  platform.on("POST", path, {testing::FakeReply::json(200, Json::object()), testing::FakeReply::data(nullptr)});
  auto service = make_service();

  auto first = service->enable_https("42", {"3000"});
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, IsEmpty());
  // No value here does not mean a failed request: the reply was a 200 and the info line reports
  // success, with None as its result.
  EXPECT_EQ(service->enable_https("42", {"3000"}), std::nullopt);
  EXPECT_THAT(api_log.messages("INFO"), ElementsAre("Successfully enabled HTTPS for rirorer task 42: []",
                                                    "Successfully enabled HTTPS for rirorer task 42: None"));
}

// Three ways a 200 can be unusable: text that is no JSON, a record outside "data", and "data" of
// the wrong type. Only the missing member gives KeyError; the other two give InvalidValueError.
TEST_F(PlatformTest, MalformedSuccessRepliesRaise) {
  platform.on("GET", api2("/api/v1/rirorer/tasks/1"), {testing::FakeReply::text(200, "<html>")});
  platform.on("GET", api2("/api/v1/rirorer/tasks/2"), {testing::FakeReply::json(200, Json{{"id", "2"}})});
  platform.on("POST", api2("/api/v1/apps/suite-7/test_cases/generate/sample"),
              {testing::FakeReply::json(200, Json{{"data", "not a list"}})});
  auto service = make_service();
  EXPECT_THROW(service->get_rirorer_task("1"), core::InvalidValueError);
  EXPECT_THROW(service->get_rirorer_task("2"), core::KeyError);
  EXPECT_THROW(service->generate_test_cases_sample("d", 1), core::InvalidValueError);
}

// A reply longer, decoded, than the HTTP client's bound is one the client
// cannot read, as one that is no JSON: it reaches the caller at once, the
// claim's too (no retry, and no "cannot reach" claim failure).
TEST_F(PlatformTest, RepliesPastTheClientsBoundAreUnreadableAndNotRetried) {
  const std::string claim = "/kettro/api/v1/rirorer/suites/suite-7/tasks/next";
  const std::string task = api2("/api/v1/rirorer/tasks/1");
  // Decoded, the reply has 64 << 20 = 67108864 bytes, against the client's bound of 1 << 20 =
  // 1048576 set below, so it is 64 times too long.
  platform.on("POST", claim, {testing::FakeReply::inflating(std::size_t{64} << 20)});
  platform.on("GET", task, {testing::FakeReply::inflating(std::size_t{64} << 20)});
  ApiServiceOptions o = options();
  // Replaces the client from the options with one whose bound is small enough for these replies to
  // pass it.
  o.http_client = std::make_shared<http::CurlHttpClient>(std::size_t{1} << 20);
  auto service = make_service(o);
  const std::string bound = "Response body exceeds the bound of 1048576 bytes";
  EXPECT_THROW(
      {
        try {
          // Caught here only to compare the message, then thrown again so that the surrounding
          // EXPECT_THROW can still check its type.
          service->get_next_rirorer_task();
        } catch (const http::ResponseTooLarge& e) {
          // The client adds the method and the full address to the message, which tells a reader
          // of the log which request was too long.
          EXPECT_EQ(std::string(e.what()), bound + " (POST " + platform.base_url() + claim + ")");
          throw;
        }
      },
      http::ResponseTooLarge);
  EXPECT_THROW(service->get_rirorer_task("1"), http::ResponseTooLarge);
  // Exactly one request per address shows that the error is not treated as a passing fault: the
  // claim, which repeats a 503, does not repeat this.
  EXPECT_EQ(platform.requests("POST", claim).size(), 1u);
  EXPECT_EQ(platform.requests("GET", task).size(), 1u);
  EXPECT_THAT(pauses(), IsEmpty());
}

TEST_F(PlatformTest, SamplesWithAnEmptyListAreEmptyWithoutErrors) {
  platform.on("POST", api2("/api/v1/apps/suite-7/test_cases/generate/sample"),
              {testing::FakeReply::data(Json::array())});
  auto service = make_service();
  EXPECT_THAT(service->generate_test_cases_sample("d", 2), IsEmpty());
  // A failed request returns an empty list as well, so the missing error line is what
  // distinguishes a valid empty answer.
  EXPECT_THAT(api_log.messages("ERROR"), IsEmpty());
}

// The rule differs from that of the table's operations: a 201 is a success here, though it is a
// failure there. The fields are read from the top level of the reply, so the status inside "data"
// must not win over "Finished".
TEST_F(PlatformTest, StatusSucceedsBelow400AndReadsTheWholeReply) {
  const std::string path = "/api1/api/v1/apps/suite-7/status";
  platform.on("GET", path,
              {testing::FakeReply::json(201, Json{{"detailsUrl", "https://d"}, {"status", "Finished"},
                                                  {"data", {{"status", "ignored"}}}})});
  auto service = make_service();

  data::StatusResponse status = service->get_status("run_ab12");
  EXPECT_EQ(status.status, "Finished");
  EXPECT_EQ(status.detailsUrl, "https://d");
  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The target is the path with its query, so this fixes the order of the two parameters as well.
  EXPECT_EQ(seen[0].target, path + "?branchName=run_ab12&includeStepsToReproduce=y");
  EXPECT_EQ(seen[0].header("auth-token"), kSuiteToken);
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(PlatformTest, StatusOf400OrAboveRaisesWithTheReply) {
  platform.on("GET", "/api1/api/v1/apps/suite-7/status", {testing::FakeReply::text(404, "no such run")});
  auto service = make_service();
  // A try block instead of EXPECT_THROW, because the message is checked too. It must hold the
  // branch, the status and the reply's text.
  try {
    service->get_status("run_1");
    // Reached only if the call returned normally; FAIL ends the test at this point.
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "Failed to get status for branch run_1. Status code: 404, Response: no such run");
  }
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Request failed with status code: 404"));
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::Contains("Response: no such run"));
}

// Needs no platform: the service is only constructed and asked for what it holds. The fake client
// is passed in so that no real one is needed.
TEST(QuorveltaApiServiceImpl, HoldsItsTokensAndTwoHeaderSets) {
  QuorveltaApiServiceImpl service("r", "", "s", {.http_client = std::make_shared<testing::FakeHttpClient>()});
  EXPECT_EQ(service.rirorer_auth_token(), "r");
  EXPECT_EQ(service.suite_auth_token(), "");
  EXPECT_EQ(service.suite_id(), "s");
  http::Headers rirorer{{"auth-token", "r"}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // An empty suite token still gives an auth-token header with an empty value; the header is not
  // left out.
  http::Headers suite{{"auth-token", ""}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
  EXPECT_EQ(service.rirorer_auth_headers(), rirorer);
  EXPECT_EQ(service.suite_auth_headers(), suite);
}

}  // namespace
}  // namespace rirorer::services::quorvelta

namespace rirorer::services::quorvelta {
namespace {

// The claim's address under the /kettro base, shared by the tests below.
const std::string kClaimPath = "/kettro/api/v1/rirorer/suites/suite-7/tasks/next";

// A claim's answer that names no task id is no task: no request ever names
// an empty id, and only an error line says what was missing.
struct NamelessClaim {
  std::string name;
  Json body;
  // The part of the error line that stands in brackets and differs from row to row.
  std::string missing;
};
std::ostream& operator<<(std::ostream& os, const NamelessClaim& c) { return os << c.name; }

class NamelessClaimTest : public PlatformTest, public ::testing::WithParamInterface<NamelessClaim> {};

TEST_P(NamelessClaimTest, IsNoTask) {
  platform.on("POST", kClaimPath, {testing::FakeReply::json(200, GetParam().body)});
  EXPECT_EQ(make_service()->get_next_rirorer_task(), std::nullopt);
  // Just the claim itself: without an id there is no task to refuse, so no second request may
  // follow.
  EXPECT_EQ(platform.request_count(), 1u);
  EXPECT_THAT(api_log.messages("ERROR"),
              ElementsAre("The claim's answer names no task (" + GetParam().missing + "); taken as no task"));
}

// A missing id and a null id give the same message, but an empty text has its own. A boolean or a
// list is not a text, whereas a number is accepted, as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Answers, NamelessClaimTest,
    ::testing::Values(NamelessClaim{"data_null", Json{{"data", nullptr}}, "'data' is not a task record"},
                      NamelessClaim{"data_empty", Json{{"data", Json::object()}}, "the task has no 'id'"},
                      NamelessClaim{"no_data", Json::object(), "no member 'data'"},
                      NamelessClaim{"id_null", Json{{"data", {{"id", nullptr}}}}, "the task has no 'id'"},
                      NamelessClaim{"id_empty", Json{{"data", {{"id", ""}}}}, "the task's 'id' is empty"},
                      NamelessClaim{"id_boolean", Json{{"data", {{"id", true}}}}, "the task's 'id' is not a text"},
                      NamelessClaim{"id_list", Json{{"data", {{"id", Json::array({42})}}}},
                                    "the task's 'id' is not a text"}),
    [](const auto& info) { return info.param.name; });

// The platform holds such a task as claimed: it is served by the number's
// decimal text, under which it gets its marks and its outcome.
TEST_F(PlatformTest, AClaimedTaskWithANumberIdIsServedByItsDecimalText) {
  // The id is a JSON number, 12345, and the task must carry the text "12345".
  platform.on("POST", kClaimPath, {testing::FakeReply::data({{"id", 12345}, {"testSuiteId", "S1"}})});
  const std::optional<data::RirorerTask> task = make_service()->get_next_rirorer_task();
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "12345");
  EXPECT_THAT(api_log.messages("ERROR"), ::testing::IsEmpty());
}

TEST_F(PlatformTest, AClaimedTaskThatCannotBeReadIsRefusedWithTheReadingError) {
  // The id can be read, but settings is a text where a record belongs. Since the task can be
  // named, it is refused under T9 instead of being dropped without a word.
  platform.on("POST", kClaimPath, {testing::FakeReply::data({{"id", "T9"}, {"settings", "not a record"}})});
  platform.on("POST", api2("/api/v1/rirorer/tasks/T9/refuse"), {testing::FakeReply::data(Json::object())});
  // To the caller this looks like an empty queue; the failure is told to the platform through the
  // refusal.
  EXPECT_EQ(make_service()->get_next_rirorer_task(), std::nullopt);
  const auto refusals = platform.requests("POST", api2("/api/v1/rirorer/tasks/T9/refuse"));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].json()["refusalTitle"], "Task Setup Failed");
  // Only checked for being present, since its wording comes from the reading error.
  EXPECT_FALSE(refusals[0].json()["refusalReason"].get<std::string>().empty());
}

TEST_F(PlatformTest, ARecordWithoutItsIdIsNoTask) {
  platform.on("GET", api2("/api/v1/rirorer/tasks/5"), {testing::FakeReply::data({{"status", "NEW"}})});
  // A task asked for by id gets the same treatment as a claimed one: a record without an id reads
  // as no task, even though the status was 200 and other fields are present.
  EXPECT_EQ(make_service()->get_rirorer_task("5"), std::nullopt);
}

TEST_F(PlatformTest, NoRequestNamesAnEmptyTaskId) {
  // The empty id is rejected before anything is sent, which the request count confirms. Sent as it
  // is, it would leave the path without its last segment.
  EXPECT_THROW(make_service()->mark_in_progress_rirorer_task(""), core::InvalidValueError);
  EXPECT_EQ(platform.request_count(), 0u);
}

// A refused token or an unreachable platform is a failed claim, not "no
// task": its message names the cause and the fix. 403 keeps its retries.
TEST_F(PlatformTest, ARefusedTokenFailsTheClaim) {
  for (int status : {401, 403}) {
    // The single reply answers every attempt at this status, so the ten attempts for 403 all see
    // the same refusal.
    platform.on("POST", kClaimPath, {testing::FakeReply::status_only(status)});
    try {
      make_service()->get_next_rirorer_task();
      // Records the failure without leaving the test, so the second status is still tried.
      ADD_FAILURE() << "no ClaimFailedError for " << status;
    } catch (const ClaimFailedError& e) {
      EXPECT_EQ(std::string(e.what()), "the platform refused the suite token (HTTP " + std::to_string(status) +
                                           "): check --auth-token");
    }
  }
  // The requests of both rounds add up because nothing is cleared between them: 1 + 10 = 11.
  EXPECT_EQ(platform.requests("POST", kClaimPath).size(), 11u);  // 401 once, 403 ten times
}

TEST_F(PlatformTest, AnUnreachablePlatformFailsTheClaimNamingTheAddressAndItsSetting) {
  ApiServiceOptions o = options();
  // Nothing listens on this loopback port, so each attempt fails to connect and gets no status at
  // all.
  o.kettro_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  try {
    make_service(o)->get_next_rirorer_task();
    ADD_FAILURE() << "no ClaimFailedError";
  } catch (const ClaimFailedError& e) {
    // Only the start is compared, because the text in the brackets describes the connection error.
    EXPECT_THAT(std::string(e.what()), ::testing::StartsWith("cannot reach " + *o.kettro_base_url + " ("));
  }
  // Ten attempts have nine waits between them: the claim fails only after the last attempt, with
  // no pause after it.
  EXPECT_EQ(pauses().size(), 9u);  // the retry schedule stays
}

}  // namespace
}  // namespace rirorer::services::quorvelta
