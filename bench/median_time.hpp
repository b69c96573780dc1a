#pragma once
// The median time of a piece of work over several runs, for the benchmark
// programs: the calling thread's CPU time, as the Python references count
// theirs (time.thread_time()), so that other work on a loaded machine counts
// less. The work's result of the last run is kept, so that a benchmark
// writes what it timed.
#include <time.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace rirorer::bench {

inline double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `work` `runs` times (at least once); its last result and the median
// milliseconds.
template <class Work>
auto median_time(int runs, Work&& work) -> std::pair<decltype(work()), double> {
  std::vector<double> times;
  decltype(work()) result{};
  for (int run = 0; run < std::max(1, runs); ++run) {
    const double start = thread_cpu_ms();
    result = work();
    times.push_back(thread_cpu_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return {std::move(result), times[times.size() / 2]};
}

}  // namespace rirorer::bench
