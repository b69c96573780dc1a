#pragma once
// The median wall time of a piece of work over several runs, for the
// benchmark programs. The work's result of the last run is kept, so that a
// benchmark writes what it timed.
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace rirorer::bench {

// Runs `work` `runs` times (at least once); its last result and the median
// milliseconds.
template <class Work>
auto median_time(int runs, Work&& work) -> std::pair<decltype(work()), double> {
  std::vector<double> times;
  decltype(work()) result{};
  for (int run = 0; run < std::max(1, runs); ++run) {
    const auto start = std::chrono::steady_clock::now();
    result = work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {std::move(result), times[times.size() / 2]};
}

}  // namespace rirorer::bench
