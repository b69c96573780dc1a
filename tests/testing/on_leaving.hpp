#pragma once
// Runs a release when the scope it sits in ends, however it ends: an ASSERT
// that returns early, an exception, the test's own end. Declared after a
// future or a thread whose work waits on something only the rest of the
// test would give (a gate, an event, a stop, a clock's advance), it runs
// before their destructors wait for that work, so that a test that leaves
// early fails rather than waits for good.
//
//   auto waited = std::async(std::launch::async, [&] { manager->wait_for_build(); });
//   const testing::OnLeaving end_the_wait{[&] { exit.request_stop(); }};
//   ASSERT_TRUE(clock->await_blocks(1));
//
// The release runs on the ordinary way out too, after the test has given
// what the work waits for: it must do no harm a second time.
#include <functional>
#include <utility>

namespace rirorer::testing {

class OnLeaving {
 public:
  explicit OnLeaving(std::function<void()> release) : release_(std::move(release)) {}
  ~OnLeaving() { release_(); }
  OnLeaving(const OnLeaving&) = delete;
  OnLeaving& operator=(const OnLeaving&) = delete;

 private:
  std::function<void()> release_;
};

}  // namespace rirorer::testing
