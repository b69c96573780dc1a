// A repository's record, its event and the status report's line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "services/devcontainer/repo_devcontainer_state.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_value.hpp"
#include "support/core/wait_clock.hpp"
#include "testing/on_leaving.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;

// The fields are compared as one whole struct, so a changed default in `RepoContainerFields` fails
// here even when no other test reads that field.
TEST(RepoDevContainerState, ANewRecordHasTheDefaults) {
  const RepoDevContainerState state("api", "/w/repos/api", utils::ComposeService{.name = "api"});
  EXPECT_EQ(state.workspace_folder, "");
  EXPECT_EQ(state.full_name, "");
  EXPECT_EQ(state.fields(), (RepoContainerFields{.container_up = false,
                                                 .build_failed = false,
                                                 .build_status = "pending",
                                                 .build_log_path = "",
                                                 .build_failure_tail = "",
                                                 .build_failure_class = "",
                                                 .container_name = std::nullopt,
                                                 .no_deps = false}));
  EXPECT_FALSE(state.build_complete.is_set());
}

TEST(RepoDevContainerState, TwoRecordsShareNeitherEventNorLock) {
  RepoDevContainerState first("api", "/w/repos/api", {.name = "api"});
  RepoDevContainerState second("web", "/w/repos/web", {.name = "web"});
  first.build_complete.set();
  EXPECT_FALSE(second.build_complete.is_set());
  // `held` keeps the first record's lock while the second's is tried, so a successful `try_lock`
  // shows two separate locks.
  std::unique_lock held(first.bring_up_lock);
  EXPECT_TRUE(second.bring_up_lock.try_lock());
  // `try_lock` leaves no guard behind, so the lock is released by hand before the record goes out
  // of scope.
  second.bring_up_lock.unlock();
}

struct RecordNameCase {
  const char* name;
  const char* asked;
  bool found;
};

TEST(RepoDevContainerState, IsNamedByItsShortOrFullNameExactly) {
  const RepoDevContainerState state("api", "/w/repos/api", {.name = "api"}, "/workspace", "acme/api");
  const RecordNameCase cases[] = {{"short name", "api", true},      {"full name", "acme/api", true},
                            {"other letter case", "API", false}, {"full name, other case", "Acme/api", false},
                            {"another owner", "other/api", false}, {"empty", "", false}};
  for (const auto& c : cases) EXPECT_EQ(state.is_named(c.asked), c.found) << c.name;
  // This record's full name is the empty string, so a plain comparison with an empty question
  // would match it. An empty name must still find no record.
  const RepoDevContainerState without_full_name("api", "/w/repos/api", {.name = "api"});
  EXPECT_FALSE(without_full_name.is_named(""));
}

// The dump is compared as text, which fixes the order and spelling of the keys as well as their
// values. An unset container name stays in the line as null, and `build_complete` comes from the
// event rather than from the fields that `update` changes.
TEST(RepoDevContainerState, TheStatusLineHasItsNineKeysInOrder) {
  RepoDevContainerState state("api", "/w/repos/api", {.name = "api"});
  state.update([](RepoContainerFields& fields) {
    fields.build_status = "failed";
    fields.build_failed = true;
    fields.build_log_path = "/w/build.log";
    fields.build_failure_tail = "boom";
    fields.build_failure_class = "devcontainer_build";
  });
  state.build_complete.set();
  EXPECT_EQ(core::to_dict(state.status()).dump(),
            R"({"repo_name":"api","build_status":"failed","build_failed":true,"build_complete":true,)"
            R"("build_log_path":"/w/build.log","build_failure_tail":"boom","build_failure_class":"devcontainer_build",)"
            R"("container_up":false,"container_name":null})");
}

// ---- the event ----

TEST(ManualResetEvent, AWaitEndsWhenSetAtTheTimeOutOrWhenStopped) {
  // Time on this clock moves by `advance`, so waits of 10800 seconds run out without real waiting.
  core::ManualWaitClock clock;
  ManualResetEvent event;
  std::stop_source stop;
  // The futures are declared after the event and before the guard, and destruction runs in
  // reverse. On a failed ASSERT the guard sets the event first. Only then do the futures'
  // destructors block until their `std::async` threads end, which without the set event could take
  // forever.
  std::future<bool> timed_out;
  std::future<bool> stopped;
  std::future<bool> woken;
  // A set event ends every wait, also one that has not yet blocked.
  const testing::OnLeaving end_the_waits{[&] { event.set(); }};

  timed_out = std::async(std::launch::async, [&] { return event.wait(core::Seconds(10800), clock); });
  // The clock may move only once the wait has blocked. Advanced earlier, the wait could count its
  // 10800 seconds from the later time and not run out. The number asked for grows with each wait
  // of this test: 1, 2, 3.
  ASSERT_TRUE(clock.await_blocks(1));
  clock.advance(core::Seconds(10800));
  EXPECT_FALSE(timed_out.get());

  stopped = std::async(std::launch::async, [&] { return event.wait(core::Seconds(10800), clock, stop.get_token()); });
  ASSERT_TRUE(clock.await_blocks(2));
  stop.request_stop();
  EXPECT_FALSE(stopped.get());
  // This wait runs on the test's own thread and nothing advances the clock meanwhile, so it must
  // return without blocking.
  EXPECT_FALSE(event.wait(core::Seconds(10800), clock, stop.get_token())) << "a stop requested before the wait";

  woken = std::async(std::launch::async, [&] { return event.wait(core::Seconds(10800), clock); });
  ASSERT_TRUE(clock.await_blocks(3));
  event.set();
  EXPECT_TRUE(woken.get());
  // A wait does not use the event up. With a time-out of zero the answer is still true, so the set
  // state counts before the time-out does.
  EXPECT_TRUE(event.wait(core::Seconds(0), clock)) << "set stays set";
  event.clear();
  EXPECT_FALSE(event.is_set());
}

}  // namespace
}  // namespace rirorer::services::devcontainer
