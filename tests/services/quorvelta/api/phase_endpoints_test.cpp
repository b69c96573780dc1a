// Phases, phase logs and AI-interaction records against the loopback platform.
#include <chrono>
#include <ctime>
#include <functional>

#include "platform_fixture.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::quorvelta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = core::Json;

const std::string kPhases = "/api2/api/v1/rirorer/tasks/42/phases";

// A fixed local zone one hour east of UTC while it lives.
class LocalZone {
 public:
  // In a POSIX TZ string the number is what must be added to local time to reach UTC, so "CET-1"
  // lies one hour east. tzset() makes the C library take the new value over.
  LocalZone() : env_("TZ", "CET-1") { tzset(); }

 private:
  rirorer::testing::ScopedEnv env_;
};

class PhaseTest : public PlatformTest {
 protected:
  // LocalZone itself calls tzset() just on entry, so the C library may still hold its zone once
  // the variable is back. TearDown runs after the test body, when locals are gone, and keeps that
  // zone from leaking into the next test of the process.
  void TearDown() override { tzset(); }  // back to the zone before any LocalZone
};

// create_phase makes two requests: the first creates the phase, and the id in its reply builds the
// path of the second, which posts the opening log line.
TEST_F(PhaseTest, CreatePhaseShipsTheFirstLogLineInLocalTime) {
  platform.on("POST", kPhases, {testing::FakeReply::data(Json{{"id", "p-1"}, {"name", "Start Application"}})});
  platform.on("POST", kPhases + "/p-1/logs", {testing::FakeReply::json(200, Json::object())});
  // The quarter second gives the fraction .250000, and the hour of LocalZone moves the moment over
  // midnight and into the next year. A timestamp written in UTC would therefore differ in its date
  // as well as its hour.
  clock->advance(core::Seconds(0.25));  // 2024-12-31T23:59:59.25Z
  std::optional<std::string> phase;
  {
    // The zone has to be alive during the call, because that is when createdAt is turned into
    // text.
    LocalZone zone;
    phase = make_service()->create_phase("42", "Start Application");
  }
  EXPECT_EQ(phase, "p-1");
  auto seen = platform.requests();
  // This has to be an ASSERT: the lines below index seen[1], which would read past the end if the
  // log request were absent.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, kPhases + "/p-1/logs");
  EXPECT_EQ(seen[1].header("auth-token"), kRirorerToken);
  // The raw text is compared, not the parsed JSON, which also pins the key order and the six
  // digits of the fraction.
  EXPECT_EQ(seen[1].body,
            R"({"logs":[{"message":"Starting phase: Start Application","createdAt":"2025-01-01T00:59:59.250000"}]})");
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::IsSupersetOf({
                                             "create_phase called with: rirorer_task_id=42, name=Start Application",
                                             "Created phase with ID: p-1",
                                             "Successfully updated logs for phase p-1",
                                         }));
}

// The clock is not advanced here, so the time falls on a whole second and createdAt ends at the
// seconds, with no ".000000".
TEST_F(PhaseTest, TheFirstLogLineLeavesOutZeroMicroseconds) {
  platform.on("POST", kPhases, {testing::FakeReply::data(Json{{"id", "p-2"}})});
  platform.on("POST", kPhases + "/p-2/logs", {testing::FakeReply::json(200, Json::object())});
  {
    LocalZone zone;
    make_service()->create_phase("42", "Build");
  }
  ASSERT_EQ(platform.request_count(), 2u);
  EXPECT_EQ(platform.requests()[1].json()["logs"][0]["createdAt"], "2025-01-01T00:59:59");
}

// A 404 is final: one request, no retry, and an empty result. No reply is set up for the logs
// path, and the request count shows that it was not called.
TEST_F(PhaseTest, CreatePhaseRefusedSendsNoLogLine) {
  platform.on("POST", kPhases, {testing::FakeReply::text(404, "gone")});
  EXPECT_EQ(make_service()->create_phase("42", "Build"), std::nullopt);
  EXPECT_EQ(platform.request_count(), 1u);
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Failed to create phase: 404", "Response: gone"));
}

// The status is 200, yet the body cannot be parsed. create_phase catches that error, logs it and
// returns no id, so a caller sees the same result as for a refused request.
TEST_F(PhaseTest, CreatePhaseWithAGarbledReplyIsARequestFailure) {
  platform.on("POST", kPhases, {testing::FakeReply::text(200, "<html>oops")});
  EXPECT_EQ(make_service()->create_phase("42", "Build"), std::nullopt);
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre("Request to create phase failed."));
  // The cause is kept in the trace attached to the record, while the message itself stays general.
  EXPECT_THAT(api_log.exc_texts().back(), HasSubstr("Invalid JSON"));
}

// A reply longer, decoded, than the HTTP client's bound: like a garbled
// one, a failed request that the phase calls log, sent once.
struct TooLargeReplyCase {
  // The name becomes part of the test's name through the generator below, so it has to be made of
  // letters, digits and underscores and be unique in the table.
  std::string name;
  std::string method;
  std::string path;
  // create_phase returns an optional id and the other two a bool. The wrapper brings them to one
  // type so that a single test body can check all three.
  std::function<bool(QuorveltaApiServiceImpl&)> call;  // true when it reported success
  std::string logged;
};
// Lets GoogleTest print a failing case by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& os, const TooLargeReplyCase& c) { return os << c.name; }

// The fixture already derives from ::testing::Test, so just the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TooLargeReplyTest : public PhaseTest, public ::testing::WithParamInterface<TooLargeReplyCase> {};

TEST_P(TooLargeReplyTest, IsALoggedRequestFailure) {
  const TooLargeReplyCase& c = GetParam();
  // The reply decodes to 64 MiB (64 << 20 bytes), far over the bound of 1 MiB (1 << 20 = 1048576
  // bytes) set on the client below. That second number is the one the error text must show.
  platform.on(c.method, c.path, {testing::FakeReply::inflating(std::size_t{64} << 20)});
  ApiServiceOptions o = options();
  // The client is replaced in the options before the service is built from them; the sleeper,
  // clock and base URLs stay those of the fixture.
  o.http_client = std::make_shared<http::CurlHttpClient>(std::size_t{1} << 20);
  auto service = make_service(o);
  EXPECT_FALSE(c.call(*service));
  // One request and no pause show that this failure is not retried, unlike the 500 in
  // LogsRefusedAfterTheRetriesShowTheWholePayload, which is sent ten times.
  EXPECT_EQ(platform.request_count(), 1u);
  EXPECT_THAT(pauses(), IsEmpty());
  EXPECT_THAT(api_log.messages("ERROR"), ElementsAre(c.logged));
  EXPECT_THAT(api_log.exc_texts().back(),
              HasSubstr("Response body exceeds the bound of 1048576 bytes (" + c.method + " " + platform.base_url() +
                        c.path + ")"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TooLargeReplyTest,
    ::testing::Values(
        TooLargeReplyCase{"create_phase", "POST", kPhases,
                          [](QuorveltaApiServiceImpl& s) { return s.create_phase("42", "Build").has_value(); },
                          "Request to create phase failed."},
        TooLargeReplyCase{"update_phase", "PATCH", kPhases + "/p-1",
                          [](QuorveltaApiServiceImpl& s) { return s.update_phase("42", "p-1", "SUCCESS"); },
                          "Exception during phase update."},
        TooLargeReplyCase{"update_logs", "POST", kPhases + "/p-1/logs",
                          [](QuorveltaApiServiceImpl& s) {
                            return s.update_logs("42", "p-1", std::vector<PhaseLogEntry>{{"line", "2025-01-01"}});
                          },
                          "Exception during logs update."}),
    [](const auto& info) { return info.param.name; });

// The body is valid JSON, but the fields stand at the top level where the client looks for them
// under a data key. Unlike a garbled body, this error is not turned into an empty result: the
// KeyError reaches the caller.
TEST_F(PhaseTest, CreatePhaseWithoutDataRaises) {
  platform.on("POST", kPhases, {testing::FakeReply::json(200, Json{{"id", "p-1"}})});
  EXPECT_THROW(make_service()->create_phase("42", "Build"), core::KeyError);
}

// No phase id: nothing can name the phase, so its first line is not sent.
TEST_F(PhaseTest, CreatePhaseWithoutAnIdSendsNoLogLine) {
  platform.on("POST", kPhases, {testing::FakeReply::data(Json{{"name", "Build"}})});
  EXPECT_EQ(make_service()->create_phase("42", "Build"), std::nullopt);
  EXPECT_EQ(platform.request_count(), 1u);
  // The missing id is written as "None" in the log line. create_phase then still goes on to
  // update_logs, whose own check for an absent id gives the warning below; its count of 1 is the
  // opening line.
  EXPECT_THAT(api_log.messages("DEBUG"), ::testing::Contains("Created phase with ID: None"));
  EXPECT_THAT(api_log.messages("WARNING"),
              ElementsAre("No phase id provided to update_logs; 1 log line(s) of task 42 not sent."));
}

struct PhaseStatusCase {
  std::string name;
  std::optional<std::string> status;
  // Sent means one PATCH and a true result, Invalid an exception before any request, and Missing a
  // false result with a warning and no request.
  enum Outcome { Sent, Invalid, Missing } outcome;
};
std::ostream& operator<<(std::ostream& os, const PhaseStatusCase& c) { return os << c.name; }

class UpdatePhaseStatusTest : public PhaseTest, public ::testing::WithParamInterface<PhaseStatusCase> {};

TEST_P(UpdatePhaseStatusTest, OnlyTheThreeStatusesAreSent) {
  const PhaseStatusCase& c = GetParam();
  // The reply is set up for every outcome, so in the Invalid and Missing cases the request count
  // of 0 comes from the client's own checks and not from a platform that would not answer.
  platform.on("PATCH", kPhases + "/p-1", {testing::FakeReply::json(200, Json::object())});
  auto service = make_service();
  switch (c.outcome) {
    case PhaseStatusCase::Sent:
      EXPECT_TRUE(service->update_phase("42", "p-1", c.status));
      ASSERT_EQ(platform.request_count(), 1u);
      EXPECT_EQ(platform.requests()[0].json(), Json({{"status", *c.status}}));
      EXPECT_THAT(api_log.messages("DEBUG"), ElementsAre("Successfully updated phase p-1"));
      break;
    case PhaseStatusCase::Invalid:
      // EXPECT_THROW would check the type alone. The try block also reaches the message, and
      // FAIL() catches the case where the call returns normally.
      try {
        service->update_phase("42", "p-1", c.status);
        FAIL() << "no error";
      } catch (const core::InvalidValueError& error) {
        EXPECT_STREQ(error.what(), "Invalid status: must be 'SUCCESS' or 'FAILURE'");
      }
      EXPECT_EQ(platform.request_count(), 0u);
      break;
    case PhaseStatusCase::Missing:
      EXPECT_FALSE(service->update_phase("42", "p-1", c.status));
      EXPECT_EQ(platform.request_count(), 0u);
      EXPECT_THAT(api_log.messages("WARNING"), ElementsAre("No status provided to update_phase."));
      break;
  }
}

// The match is exact and case-sensitive: "SUCCESS" is sent, "success" is an error. An empty status
// counts as absent, so it gives a warning instead of the exception that an unknown word gives.
INSTANTIATE_TEST_SUITE_P(Statuses, UpdatePhaseStatusTest,
                         ::testing::Values(PhaseStatusCase{"SUCCESS", "SUCCESS", PhaseStatusCase::Sent},
                                           PhaseStatusCase{"FAILURE", "FAILURE", PhaseStatusCase::Sent},
                                           PhaseStatusCase{"IN_PROGRESS", "IN_PROGRESS", PhaseStatusCase::Sent},
                                           PhaseStatusCase{"lower_case", "success", PhaseStatusCase::Invalid},
                                           PhaseStatusCase{"other_word", "DONE", PhaseStatusCase::Invalid},
                                           PhaseStatusCase{"absent", std::nullopt, PhaseStatusCase::Missing},
                                           PhaseStatusCase{"empty", "", PhaseStatusCase::Missing}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PhaseTest, AnAbsentPhaseIdSendsNothing) {
  // With a default reply any request would succeed, so the false results below can come just from
  // the check of the id.
  platform.set_default_reply(testing::FakeReply::json(200, Json::object()));
  auto service = make_service();
  EXPECT_FALSE(service->update_phase("42", std::nullopt, "FAILURE"));
  EXPECT_FALSE(service->update_logs("42", std::nullopt, std::vector<PhaseLogEntry>{{"a", "t"}, {"b", "t"}}));
  EXPECT_EQ(platform.request_count(), 0u);
  // The warnings carry what was lost: the status that was not set, and the number of log lines,
  // here 2 for the entries a and b.
  EXPECT_THAT(api_log.messages("WARNING"),
              ElementsAre("No phase id provided to update_phase; status FAILURE of task 42 not sent.",
                          "No phase id provided to update_logs; 2 log line(s) of task 42 not sent."));
}

TEST_F(PhaseTest, NoLogsSendNothing) {
  auto service = make_service();
  // An absent list and an empty one take the same road: false, one warning each and no request,
  // although the phase id is valid.
  EXPECT_FALSE(service->update_logs("42", "p-1", std::nullopt));
  EXPECT_FALSE(service->update_logs("42", "p-1", std::vector<PhaseLogEntry>{}));
  EXPECT_EQ(platform.request_count(), 0u);
  EXPECT_THAT(api_log.messages("WARNING"),
              ElementsAre("No logs provided to update_logs.", "No logs provided to update_logs."));
}

TEST_F(PhaseTest, LogsRefusedAfterTheRetriesShowTheWholePayload) {
  platform.on("POST", kPhases + "/p-1/logs", {testing::FakeReply::text(500, "boom")});
  auto service = make_service();
  EXPECT_FALSE(service->update_logs("42", "p-1", std::vector<PhaseLogEntry>{{"Cloned 'web'", "2025-01-31T10:00:00"}}));
  // The single scripted reply answers every attempt. A 500 is tried ten times in all, and the
  // error lines are written once, after the last try.
  EXPECT_EQ(platform.request_count(), 10u);
  EXPECT_THAT(api_log.messages("ERROR"),
              ElementsAre("Failed to update logs for phase p-1: 500",
                          R"(Payload: {'logs': [{'message': "Cloned 'web'", 'createdAt': '2025-01-31T10:00:00'}]})",
                          "Response: boom"));
}

// ---- AI-interaction records ----------------------------------------------------------------

const std::string kAiPath = "/api2/api/v1/rirorer/tasks/42/ai-interactions";

// Every field that varies comes from n, so a record can be recognised by its number: n = 3 gives
// prompt-3, 3 input tokens and 6 output tokens. The tests call it again to build the expected
// body.
data::RiroRerLogAiInteractionRequest interaction(int n) {
  data::RiroRerLogAiInteractionRequest r;
  r.event_prompt_category = data::PromptCategory::PELVERIN_FIX_WORKFLOW;
  r.ai_service_name = data::AiServiceName::ANTHROPIC;
  r.prompt_id = "prompt-" + std::to_string(n);
  r.input_tokens = n;
  r.output_tokens = 2 * n;
  return r;
}

TEST_F(PhaseTest, AiInteractionsAreDeliveredInOrder) {
  platform.on("POST", kAiPath, {testing::FakeReply::json(200, Json::object())});
  {
    // The inner scope matters: the destructor drains the queue, so the requests can be counted
    // right after it without sleeping or polling.
    auto service = make_service();
    for (int n = 1; n <= 5; ++n) service->log_ai_interaction_async("42", interaction(n));
  }  // the client's end waits for the queue
  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 5u);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const auto& request = seen[n - 1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kAiPath);
    EXPECT_EQ(request.header("auth-token"), kRirorerToken);
    EXPECT_EQ(request.body, interaction(n).to_dict().dump());
  }
  EXPECT_EQ(api_log.messages("DEBUG").size(), 5u);
  EXPECT_EQ(api_log.messages("DEBUG")[0], "AI interaction log sent for task 42");
}

TEST_F(PhaseTest, AiInteractionCallReturnsBeforeTheRequestIsAnswered) {
  platform.on("POST", kAiPath, {testing::FakeReply::held()});
  auto service = make_service();
  service->log_ai_interaction_async("42", interaction(1));  // returns although the platform does not answer
  // Without a background sender the call above would block on the held reply and this line would
  // not be reached.
  ASSERT_TRUE(platform.wait_for_requests(1));
  // The reply has to be released before the service goes out of scope, or its destructor would
  // wait for the held send until the shutdown deadline.
  platform.release();
}

TEST_F(PhaseTest, AiInteractionRefusedIsLoggedWithTheWholeReply) {
  std::string long_body(3000, 'x');
  platform.on("POST", kAiPath, {testing::FakeReply::text(400, long_body)});
  // The service is a temporary, destroyed at the end of this statement. Its destructor waits for
  // the record, so the checks below see the finished request.
  make_service()->log_ai_interaction_async("42", interaction(1));
  EXPECT_EQ(platform.request_count(), 1u);
  EXPECT_THAT(api_log.messages("ERROR"),
              ElementsAre("log_ai_interaction failed for task 42: status=400 body=" + long_body));
}

TEST_F(PhaseTest, AiInteractionUnreachableIsLoggedWithItsTrace) {
  ApiServiceOptions o = options();
  // Nothing listens on this port, so each attempt fails while connecting and the fake platform is
  // not involved.
  o.base_endpoint_api_2 = fmt::format("http://127.0.0.1:{}", rirorer::testing::closed_loopback_port());
  make_service(o)->log_ai_interaction_async("42", interaction(1));
  auto errors = api_log.messages("ERROR");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("log_ai_interaction failed for task 42: "));
  EXPECT_THAT(api_log.exc_texts().back(), HasSubstr("ConnectError"));
  // Nine pauses lie between ten attempts; there is none after the last.
  EXPECT_EQ(pauses().size(), 9u);
}

// The client's end does not wait past its deadline for a platform that
// does not answer; what could not be sent is counted in a warning.
TEST_F(PhaseTest, AiInteractionShutdownKeepsItsDeadline) {
  platform.on("POST", kAiPath, {testing::FakeReply::held()});
  ApiServiceOptions o = options();
  // The warning prints this value with two decimals, hence "0.10s" below.
  o.ai_interaction_shutdown_deadline = core::Seconds(0.1);
  auto service = make_service(o);
  for (int n = 1; n <= 3; ++n) service->log_ai_interaction_async("42", interaction(n));
  // Waiting for the first request fixes the state before shutdown: record 1 is in flight and held,
  // records 2 and 3 are queued. The warning counts all three as not sent.
  ASSERT_TRUE(platform.wait_for_requests(1));

  auto start = std::chrono::steady_clock::now();
  // reset() runs the destructor, which is the call being timed.
  service.reset();
  // Below the default deadline of 10 s, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(api_log.messages("WARNING"),
              ElementsAre("AI interaction sender stopped at its shutdown deadline of 0.10s: 3 record(s) not sent"));
  // The send left running ends once the platform answers.
  platform.release();
  // The running send outlives the service object and still logs its success, so the test has to
  // wait for that line rather than read the log at once.
  EXPECT_TRUE(api_log.wait_for("AI interaction log sent for task 42"));
  EXPECT_EQ(platform.request_count(), 1u) << "the queued records were dropped";
}

}  // namespace
}  // namespace rirorer::services::quorvelta
