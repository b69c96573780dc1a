#pragma once
// The result of a call that nothing can end from outside (a computation,
// or a wait the code under test owns, with no stop or gate a test could
// give), taken within a bound. Past the bound the test fails and the
// program ends: the future's destructor would wait for the call for good,
// and the thread cannot be left running over the test's objects.
//
//   auto refused = std::async(std::launch::async, [&] { return run(diff); });
//   EXPECT_EQ(testing::get_within(refused, std::chrono::seconds(20), "the refusal"), expected);
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>
#include <string_view>

namespace rirorer::testing {

// The failure names the caller's line.
template <class T>
T get_within(std::future<T>& call, std::chrono::seconds bound, std::string_view what,
             std::source_location caller = std::source_location::current()) {
  if (call.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE_AT(caller.file_name(), static_cast<int>(caller.line()))
        << what << ": still running after " << bound.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return call.get();
}

}  // namespace rirorer::testing
