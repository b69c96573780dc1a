// The one request path of the platform client: retries on transient
// statuses, time-outs and refused connections, with the waits recorded
// instead of slept.
#include <atomic>
#include <functional>
#include <ostream>
#include <thread>

#include "platform_fixture.hpp"
#include "services/quorvelta/api/detail/quorvelta_api_transport.hpp"
#include "support/core/errors.hpp"
#include "support/http/errors.hpp"
#include "testing/fakes/support/http/fake_http_client.hpp"

namespace rirorer::services::quorvelta {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = core::Json;

const std::vector<double> kNineWaits{1, 2, 4, 8, 16, 32, 60, 60, 60};

struct StatusCase {
  int status;
  bool retried;
};
std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.status; }

class RetriedStatusTest : public PlatformTest, public ::testing::WithParamInterface<StatusCase> {};

// A status that keeps coming back: ten attempts for the transient ones, one
// for the rest; the operation then sees the last reply.
TEST_P(RetriedStatusTest, AttemptsAndWaits) {
  const auto [status, retried] = GetParam();
  platform.on("GET", api2("/api/v1/rirorer/tasks/42"), {testing::FakeReply::text(status, "busy")});
  auto service = make_service();

  EXPECT_EQ(service->get_rirorer_task("42"), std::nullopt);

  EXPECT_EQ(platform.request_count(), retried ? 10u : 1u);
  EXPECT_EQ(pauses(), retried ? kNineWaits : std::vector<double>{});
  auto warnings = retry_log.messages("WARNING");
  ASSERT_EQ(warnings.size(), retried ? 9u : 0u);
  if (retried) {
    EXPECT_EQ(warnings[0], fmt::format("Request failed with status {}. Retrying in 1.00s (attempt 1/10)...", status));
    EXPECT_EQ(warnings[8], fmt::format("Request failed with status {}. Retrying in 60.00s (attempt 9/10)...", status));
  }
  EXPECT_THAT(api_log.messages("ERROR"),
              ElementsAre(fmt::format("Request failed with status code: {}", status), "Response: busy"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, RetriedStatusTest,
                         ::testing::Values(StatusCase{403, true}, StatusCase{408, true}, StatusCase{429, true},
                                           StatusCase{500, true}, StatusCase{502, true}, StatusCase{503, true},
                                           StatusCase{504, true}, StatusCase{501, false}, StatusCase{404, false},
                                           StatusCase{400, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

TEST_F(PlatformTest, EnableHttpsAnswered500TenTimesGivesNone) {
  platform.on("POST", api2("/api/v1/rirorer/tasks/42/enable-https"), {testing::FakeReply::text(500, "down")});
  auto service = make_service();
  EXPECT_EQ(service->enable_https("42", {"443"}), std::nullopt);
  EXPECT_EQ(platform.request_count(), 10u);
  EXPECT_EQ(retry_log.messages("WARNING").size(), 9u);
  EXPECT_THAT(api_log.messages("ERROR"),
              ElementsAre("Failed to enable HTTPS for rirorer task 42. Status code: 500", "Response: down"));
}

class RefusedConnectionTest : public PlatformTest {
 protected:
  ApiServiceOptions closed_options() {
    ApiServiceOptions o = options();
    std::string closed = fmt::format("http://127.0.0.1:{}", rirorer::testing::closed_loopback_port());
    o.base_endpoint_api = o.base_endpoint_api_2 = o.kettro_base_url = closed;
    return o;
  }
  void expect_ten_failed_attempts() {
    EXPECT_EQ(pauses(), kNineWaits);
    auto warnings = retry_log.messages("WARNING");
    ASSERT_EQ(warnings.size(), 9u);
    EXPECT_THAT(warnings[0], StartsWith("Request failed with ConnectError: "));
    EXPECT_THAT(warnings[0], HasSubstr(". Retrying in 1.00s (attempt 1/10)..."));
    auto errors = retry_log.messages("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Request failed after 10 attempts. Last error: "));
  }
};

TEST_F(RefusedConnectionTest, TaskOperationsPassTheErrorOn) {
  auto service = make_service(closed_options());
  EXPECT_THROW(service->get_rirorer_task("42"), http::ConnectError);
  expect_ten_failed_attempts();
}

TEST_F(RefusedConnectionTest, PhaseOperationsLogItAndGiveUp) {
  auto service = make_service(closed_options());
  EXPECT_FALSE(service->update_phase("42", "p-1", "SUCCESS"));
  expect_ten_failed_attempts();
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Exception during phase update."));
  auto traces = api_log.exc_texts();
  ASSERT_FALSE(traces.empty());
  EXPECT_THAT(traces.back(), HasSubstr("ConnectError"));

  api_log.clear();
  EXPECT_FALSE(service->update_logs("42", "p-1", std::vector<PhaseLogEntry>{{"m", std::nullopt}}));
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Exception during logs update."));
  api_log.clear();
  EXPECT_EQ(service->create_phase("42", "Build"), std::nullopt);
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Request to create phase failed."));
}

// The second attempt gets an answer after the first one ran out of time.
TEST_F(PlatformTest, AReadTimeOutIsRetried) {
  ApiServiceOptions o = options();
  o.read_timeout = core::Seconds(0.2);
  platform.on("GET", api2("/api/v1/rirorer/tasks/42"),
              {testing::FakeReply::held(), testing::FakeReply::data(Json{{"id", "42"}})});
  auto service = make_service(o);

  auto task = service->get_rirorer_task("42");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "42");
  EXPECT_EQ(platform.request_count(), 2u);
  EXPECT_THAT(pauses(), ElementsAre(1.0));
  auto warnings = retry_log.messages("WARNING");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], StartsWith("Request failed with ReadTimeout: "));
}

TEST_F(PlatformTest, RequestsUseTheConfiguredTimeOuts) {
  // A fake transport shows what the client is asked to send.
  auto capturing = std::make_shared<testing::FakeHttpClient>();
  ApiServiceOptions o = options();
  o.http_client = capturing;
  auto service = make_service(o);
  service->get_rirorer_task("1");
  ApiTransport transport(kRirorerToken, kSuiteToken, kSuiteId, o);
  transport.send("GET", "http://x/y", {{}, std::nullopt, std::pair{core::Seconds(1), core::Seconds(2)}},
                 transport.work_waits());

  const auto seen = capturing->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connect_timeout, core::Seconds(30));
  EXPECT_EQ(seen[0].read_timeout, core::Seconds(60));
  EXPECT_EQ(seen[1].connect_timeout, core::Seconds(1));
  EXPECT_EQ(seen[1].read_timeout, core::Seconds(2));
}

// An empty claim base gives a URL without scheme: a request error, retried
// like any other before it reaches the caller.
// The claim turns the retried request error into a failed claim that names
// the address's setting.
TEST_F(PlatformTest, AnEmptyClaimBaseIsARetriedRequestError) {
  ApiServiceOptions o = options();
  o.kettro_base_url = "";
  auto service = make_service(o);
  EXPECT_THROW(service->get_next_rirorer_task(), ClaimFailedError);
  EXPECT_EQ(pauses(), kNineWaits);
  EXPECT_THAT(retry_log.messages("WARNING")[0], StartsWith("Request failed with RequestError: "));
}

// What a stop of the worker does to a request's retries. The waits of the
// task's work end there: the program's work sleeper throws the exit
// request, played here by a type of the test's own that, like it, is no
// std::exception. What the stop still owes keeps its attempts and its own
// waits.
struct StopTaken {};

struct StopCase {
  std::string name;
  std::string method;
  std::string path;
  std::function<void(QuorveltaApiServiceImpl&)> call;
  bool owed;  // keeps its retries after the stop
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopDuringRetriesTest : public PlatformTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The stop is taken during the work's second back-off.
  ApiServiceOptions stop_options() {
    ApiServiceOptions o = options();
    work_waits->on_sleep([this](core::Seconds) {
      if (work_waits->pauses().size() == 2) throw StopTaken{};
    });
    o.work_sleeper = work_waits;
    return o;
  }
  std::shared_ptr<rirorer::testing::RecordingSleeper> work_waits =
      std::make_shared<rirorer::testing::RecordingSleeper>();
};

TEST_P(StopDuringRetriesTest, TheWorksRetriesEndAtTheStopWhatItOwesKeepsThem) {
  const StopCase& c = GetParam();
  ApiServiceOptions o = stop_options();
  if (c.owed) {
    // The work's waits are already cut short: a stop has been taken.
    work_waits->on_sleep([](core::Seconds) { throw StopTaken{}; });
    platform.on(c.method, c.path, {testing::FakeReply::status_only(503), testing::FakeReply::data(Json::object())});
  } else {
    platform.on(c.method, c.path, {testing::FakeReply::status_only(503)});
  }
  auto service = make_service(std::move(o));
  if (c.owed) {
    c.call(*service);
    EXPECT_EQ(platform.request_count(), 2u);
    EXPECT_THAT(pauses(), ElementsAre(1.0));
    EXPECT_THAT(work_waits->pauses(), IsEmpty());
  } else {
    EXPECT_THROW(c.call(*service), StopTaken);
    // No new attempt after the back-off the stop ended.
    EXPECT_EQ(platform.request_count(), 2u);
    EXPECT_THAT(work_waits->pauses(), ElementsAre(1.0, 2.0));
    EXPECT_THAT(pauses(), IsEmpty());
  }
  for (const auto& request : platform.requests()) EXPECT_EQ(request.path, c.path);
}

const std::string kTask42 = "/api2/api/v1/rirorer/tasks/42";

INSTANTIATE_TEST_SUITE_P(
    Operations, StopDuringRetriesTest,
    ::testing::Values(
        StopCase{"claim", "POST", "/kettro/api/v1/rirorer/suites/suite-7/tasks/next",
                 [](QuorveltaApiServiceImpl& s) { s.get_next_rirorer_task(); }, false},
        StopCase{"mark_in_progress", "PATCH", kTask42,
                 [](QuorveltaApiServiceImpl& s) { s.mark_in_progress_rirorer_task("42"); }, false},
        StopCase{"task_status", "GET", kTask42, [](QuorveltaApiServiceImpl& s) { s.get_rirorer_task("42"); }, false},
        StopCase{"phase_creation", "POST", kTask42 + "/phases",
                 [](QuorveltaApiServiceImpl& s) { s.create_phase("42", "Build"); }, false},
        StopCase{"test_run_status", "GET", "/api1/api/v1/apps/suite-7/status",
                 [](QuorveltaApiServiceImpl& s) { s.get_status("b"); }, false},
        StopCase{"enable_https", "POST", kTask42 + "/enable-https",
                 [](QuorveltaApiServiceImpl& s) { s.enable_https("42", {"443"}); }, false},
        StopCase{"successful_run", "POST", "/api2/api/v1/rirorer/tasks/suite-7/last_successful_step_run",
                 [](QuorveltaApiServiceImpl& s) { s.find_successful_run_by_uuid_and_step("u", "s", 1); }, false},
        StopCase{"test_case_samples", "POST", "/api2/api/v1/apps/suite-7/test_cases/generate/sample",
                 [](QuorveltaApiServiceImpl& s) { s.generate_test_cases_sample("d", 1); }, false},
        StopCase{"finish", "PATCH", kTask42,
                 [](QuorveltaApiServiceImpl& s) {
                   EXPECT_TRUE(s.finish_rirorer_task("42", data::FinishRiroRerTaskBody{.status = "FAILURE"}));
                 },
                 true},
        StopCase{"refusal", "POST", kTask42 + "/refuse",
                 [](QuorveltaApiServiceImpl& s) { EXPECT_TRUE(s.refuse_rirorer_task("42", "t", "r")); }, true},
        StopCase{"phase_last_lines", "POST", kTask42 + "/phases/p-1/logs",
                 [](QuorveltaApiServiceImpl& s) {
                   EXPECT_TRUE(s.update_logs("42", "p-1", std::vector<PhaseLogEntry>{{"last", "t"}}));
                 },
                 true},
        StopCase{"phase_status", "PATCH", kTask42 + "/phases/p-1",
                 [](QuorveltaApiServiceImpl& s) { EXPECT_TRUE(s.update_phase("42", "p-1", "FAILURE")); }, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(PlatformTest, TwoThreadsShareOneClient) {
  platform.set_default_reply(testing::FakeReply::json(200, Json::object()));
  auto service = make_service();
  std::atomic<int> ok{0};
  auto logs = [&] {
    for (int i = 0; i < 20; ++i)
      ok += service->update_logs("42", "p-1", std::vector<PhaseLogEntry>{{"line " + std::to_string(i), "t"}});
  };
  auto phases = [&] {
    for (int i = 0; i < 20; ++i) ok += service->update_phase("42", "p-" + std::to_string(i), "SUCCESS");
  };
  std::thread a(logs), b(phases);
  a.join();
  b.join();
  EXPECT_EQ(ok.load(), 40);
  EXPECT_EQ(platform.request_count(), 40u);
}

}  // namespace
}  // namespace rirorer::services::quorvelta
