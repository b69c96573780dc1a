// The task fetchers over real platform clients and the loopback platform.
#include "services/quorvelta/api/by_task_id_rirorer_task_fetcher.hpp"
#include "services/quorvelta/api/constant_task_fetcher.hpp"
#include "services/quorvelta/api/self_hosted_rirorer_task_fetcher.hpp"

#include "platform_fixture.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::quorvelta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = core::Json;

// Claims go to the base with the "/kettro" prefix and reads to "/api2", so a recorded path shows
// which of the two a fetcher used. S1 is the suite that self_hosted() configures.
const std::string kClaimS1 = "/kettro/api/v1/rirorer/suites/S1/tasks/next";
std::string task_path(const std::string& id) { return "/api2/api/v1/rirorer/tasks/" + id; }

Json task(const std::string& id, const std::string& suite, const std::string& status) {
  return Json{{"id", id}, {"testSuiteId", suite}, {"status", status}};
}

class FetcherTest : public PlatformTest {
 protected:
  // Builds real clients aimed at the fake platform and notes each call.
  ApiServiceFactory factory() {
    // The lambda keeps a pointer to the fixture, so a fetcher built with it must not outlive the
    // test. Each client gets fresh options but shares the fixture's clock, sleeper and platform.
    return [this](const std::string& rirorer_token, const std::string& suite_token, const std::string& suite_id) {
      // The three arguments are joined by commas, so a call without a suite id leaves a trailing
      // comma, as in "rtok,stok,".
      factory_calls.push_back(rirorer_token + "," + suite_token + "," + suite_id);
      return std::make_shared<QuorveltaApiServiceImpl>(rirorer_token, suite_token, suite_id, options());
    };
  }
  // It is static because self_hosted() names it as a default argument, which a non-static member
  // function cannot be.
  static utils::AgentHeaders agent_headers() {
    return {{"agent-id", "host-1-77"}, {"agent-ver", "0.1.0"}, {"agent-host", "host-1"}, {"agent-ip", "10.0.0.5"}};
  }
  SelfHostedRirorerTaskFetcher self_hosted(std::function<utils::AgentHeaders()> resolve = agent_headers) {
    return SelfHostedRirorerTaskFetcher("S1", "tok", factory(), resolve);
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    // Requests are listed in the order in which they arrived, which lets a test compare a whole
    // sequence of claims and reads at once.
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::vector<std::string> factory_calls;
  LogCapture fetcher_log{"rirorer.services.quorvelta.self_hosted_rirorer_task_fetcher", logging::DEBUG, rirorer::testing::Propagation::stop};
};

TEST_F(FetcherTest, SelfHostedIdleSendsNothingForFetchTask) {
  auto fetcher = self_hosted();
  // While no task is held there is no kept service to read through, so the answer is empty and not
  // even a client is built.
  EXPECT_EQ(fetcher.fetch_task("T1"), std::nullopt);
  EXPECT_EQ(platform.request_count(), 0u);
  EXPECT_THAT(factory_calls, IsEmpty());
}

TEST_F(FetcherTest, SelfHostedClaimsWithTheSuiteTokenAndItsIdentity) {
  // A 404 on the claim means that no task is waiting. It gives an empty result, not an error, and
  // the one scripted reply serves both attempts below.
  platform.on("POST", kClaimS1, {testing::FakeReply::status_only(404)});
  auto fetcher = self_hosted();

  EXPECT_EQ(fetcher.fetch_available_task(), std::nullopt);
  EXPECT_EQ(fetcher.fetch_available_task(), std::nullopt);

  // A new claim service per attempt, the suite token in both places.
  EXPECT_THAT(factory_calls, ElementsAre("tok,tok,S1", "tok,tok,S1"));
  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.path, kClaimS1);
    EXPECT_EQ(request.header("auth-token"), "tok");
    EXPECT_EQ(request.header("agent-id"), "host-1-77");
    EXPECT_EQ(request.header("agent-ver"), "0.1.0");
    EXPECT_EQ(request.header("agent-host"), "host-1");
    EXPECT_EQ(request.header("agent-ip"), "10.0.0.5");
  }
  // An attempt that finds no task leaves the fetcher's log empty, so regular polling does not fill
  // it.
  EXPECT_THAT(fetcher_log.lines(), IsEmpty());
  EXPECT_EQ(fetcher.current_task_id(), std::nullopt);
}

TEST_F(FetcherTest, SelfHostedResolvesItsIdentityOnceAndSendsNoAddressWithoutOne) {
  platform.on("POST", kClaimS1, {testing::FakeReply::status_only(404)});
  int resolved = 0;
  // The resolver counts its calls. Two claims with a count of 1 show that the fetcher keeps the
  // headers it resolved and sends them again.
  auto fetcher = self_hosted([&] {
    ++resolved;
    return utils::AgentHeaders{{"agent-id", "h-1"}, {"agent-ver", "0.1.0"}, {"agent-host", "h"}};
  });
  fetcher.fetch_available_task();
  fetcher.fetch_available_task();
  EXPECT_EQ(resolved, 1);
  for (const auto& request : platform.requests()) {
    EXPECT_EQ(request.header("agent-id"), "h-1");
    EXPECT_FALSE(request.has_header("agent-ip"));
  }
}

// The whole life of a held task: claim, re-reads, a read that gives
// nothing, termination, and the next claim.
TEST_F(FetcherTest, SelfHostedHoldsTheClaimedTaskUntilItIsTerminated) {
  // Replies are used in order: the first claim gives T1, the second T5. T1 belongs to S9 although
  // the fetcher is configured for S1, which shows whose suite id the kept service gets.
  platform.on("POST", kClaimS1,
              {testing::FakeReply::data(task("T1", "S9", "NEW")), testing::FakeReply::data(task("T5", "S1", "NEW"))});
  // Three reads of T1: in progress, not found, terminated. Just the last of them ends the hold.
  platform.on("GET", task_path("T1"),
              {testing::FakeReply::data(task("T1", "S9", "IN_PROGRESS")), testing::FakeReply::status_only(404),
               testing::FakeReply::data(task("T1", "S9", "TERMINATED"))});
  auto fetcher = self_hosted();

  auto claimed = fetcher.fetch_available_task();  // Idle -> Holding
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, "T1");
  EXPECT_EQ(fetcher.current_task_id(), "T1");
  // The claim service for the configured suite, the kept one for the task's suite.
  EXPECT_THAT(factory_calls, ElementsAre("tok,tok,S1", "tok,tok,S9"));
  EXPECT_THAT(fetcher_log.lines(), ElementsAre("INFO Claimed task T1 for test suite S9"));

  auto reread = fetcher.fetch_available_task();  // re-read, no claim
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->status, "IN_PROGRESS");
  EXPECT_EQ(fetcher.fetch_available_task(), std::nullopt);  // nothing read: still holding
  EXPECT_EQ(fetcher.current_task_id(), "T1");

  auto terminated = fetcher.fetch_available_task();  // returned once, then Idle
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->status, "TERMINATED");
  EXPECT_EQ(fetcher.current_task_id(), std::nullopt);
  // Back in Idle, even the id that was held until now is not read. The list of paths at the end
  // confirms it with three GETs and no fourth.
  EXPECT_EQ(fetcher.fetch_task("T1"), std::nullopt);

  auto next = fetcher.fetch_available_task();  // claims anew
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, "T5");
  // Two services per claimed task, one to claim and one to keep, make four for T1 and T5. The
  // re-reads in between built none.
  EXPECT_EQ(factory_calls.size(), 4u);

  EXPECT_THAT(paths(), ElementsAre("POST " + kClaimS1, "GET " + task_path("T1"), "GET " + task_path("T1"),
                                   "GET " + task_path("T1"), "POST " + kClaimS1));
}

TEST_F(FetcherTest, SelfHostedFetchTaskReadsAnyIdThroughTheKeptService) {
  platform.on("POST", kClaimS1, {testing::FakeReply::data(task("T1", "S9", "NEW"))});
  // T2 is reported as TERMINATED on purpose: that status ends the hold when fetch_available_task
  // reads the held task, but not when fetch_task reads another one.
  platform.on("GET", task_path("T2"), {testing::FakeReply::data(task("T2", "S9", "TERMINATED"))});
  auto fetcher = self_hosted();
  fetcher.fetch_available_task();

  auto other = fetcher.fetch_task("T2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->id, "T2");
  // Not the held task, and this road never ends the hold.
  EXPECT_EQ(fetcher.current_task_id(), "T1");
  // Still the two services of the claim: fetch_task went through the kept one instead of building
  // its own.
  EXPECT_EQ(factory_calls.size(), 2u);
  EXPECT_EQ(platform.requests().back().header("auth-token"), "tok");
}

// A failure leaves the fetcher where it was: the next call starts over.
TEST_F(FetcherTest, SelfHostedErrorsLeaveTheStateUnchanged) {
  // The claim and the read each fail once on a body that is not JSON and then succeed, so one test
  // covers a failure in both states.
  platform.on("POST", kClaimS1,
              {testing::FakeReply::text(200, "not json"), testing::FakeReply::data(task("T1", "S1", "NEW"))});
  platform.on("GET", task_path("T1"),
              {testing::FakeReply::text(200, "not json"), testing::FakeReply::data(task("T1", "S1", "NEW"))});
  auto fetcher = self_hosted();

  // The error reaches the caller; the fetcher does not turn it into an empty result as it does for
  // a 404.
  EXPECT_THROW(fetcher.fetch_available_task(), core::InvalidValueError);
  EXPECT_EQ(fetcher.current_task_id(), std::nullopt);  // still Idle
  ASSERT_TRUE(fetcher.fetch_available_task());         // claims again
  EXPECT_EQ(fetcher.current_task_id(), "T1");

  EXPECT_THROW(fetcher.fetch_available_task(), core::InvalidValueError);
  EXPECT_EQ(fetcher.current_task_id(), "T1");  // still Holding
  auto reread = fetcher.fetch_available_task();
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->id, "T1");
  // Two claims and then two reads: each failed call was repeated as the same kind of request, so
  // neither failure moved the fetcher to the other state.
  EXPECT_THAT(paths(), ElementsAre("POST " + kClaimS1, "POST " + kClaimS1, "GET " + task_path("T1"),
                                   "GET " + task_path("T1")));
}

TEST_F(FetcherTest, ByTaskIdReadsOnlyItsTask) {
  platform.on("GET", task_path("T1"), {testing::FakeReply::data(task("T1", "S1", "NEW"))});
  ByTaskIdRirorerTaskFetcher fetcher("rtok", "stok", "T1", factory());

  // A foreign id is turned away by comparison alone, before the factory is asked for a client.
  EXPECT_EQ(fetcher.fetch_task("T2"), std::nullopt);
  EXPECT_THAT(factory_calls, IsEmpty());
  EXPECT_EQ(platform.request_count(), 0u);

  auto available = fetcher.fetch_available_task();
  auto again = fetcher.fetch_task("T1");
  ASSERT_TRUE(available && again);
  EXPECT_EQ(available->id, "T1");
  // One new service per call: both tokens, no suite id.
  EXPECT_THAT(factory_calls, ElementsAre("rtok,stok,", "rtok,stok,"));
  auto seen = platform.requests();
  ASSERT_EQ(seen.size(), 2u);
  // Of the two tokens passed to the factory, the first one authenticates the read.
  EXPECT_EQ(seen[0].header("auth-token"), "rtok");
}

TEST_F(FetcherTest, ByTaskIdMissingTaskRaisesOnlyForTheAvailableTask) {
  platform.on("GET", task_path("T1"), {testing::FakeReply::status_only(404)});
  ByTaskIdRirorerTaskFetcher fetcher("rtok", "stok", "T1", factory());
  // The same 404 is an error for fetch_available_task, since this fetcher exists for one task
  // alone, but an empty result for fetch_task below.
  try {
    fetcher.fetch_available_task();
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Task with ID T1 not found");
  }
  EXPECT_EQ(fetcher.fetch_task("T1"), std::nullopt);
}

// Plain TEST without the fixture: this fetcher holds its task in memory and needs no platform.
// Asking twice gives the same task, so handing it out does not use it up.
TEST(ConstantTaskFetcher, HandsOutItsTaskByEqualId) {
  data::RirorerTask task;
  task.id = "T1";
  task.status = "NEW";
  ConstantTaskFetcher fetcher(task);
  EXPECT_EQ(fetcher.fetch_available_task(), task);
  EXPECT_EQ(fetcher.fetch_available_task(), task);
  EXPECT_EQ(fetcher.fetch_task("T1"), task);
  // Ids are compared exactly: neither a change of case nor a trailing space is forgiven.
  EXPECT_EQ(fetcher.fetch_task("t1"), std::nullopt);
  EXPECT_EQ(fetcher.fetch_task("T1 "), std::nullopt);

  // A default-built task has no id. It is still handed out as the available task, but a lookup by
  // id does not find it.
  ConstantTaskFetcher without_id(data::RirorerTask{});
  EXPECT_TRUE(without_id.fetch_available_task());
  EXPECT_EQ(without_id.fetch_task(""), std::nullopt);
}

}  // namespace
}  // namespace rirorer::services::quorvelta
