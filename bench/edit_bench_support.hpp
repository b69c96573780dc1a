#pragma once
// What the editing-engine benchmarks share: texts between JSON (UTF-8) and
// code points, and one row timed as bench/reference/edit_engines.py times
// it: the median pass in the thread's CPU time (so that other work on a
// loaded machine counts less), and the slowest single call in wall time
// (the diffs' time limit is wall time).
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "bench_program.hpp"
#include "median_time.hpp"
#include "support/core/json_value.hpp"
#include "support/core/u32text.hpp"

namespace rirorer::bench {

using Json = core::Json;

inline std::u32string u32(const Json& text) { return core::decode_utf8(text.get<std::string>()); }
inline Json utf8(std::u32string_view text) { return core::encode_utf8(text); }

// The diffs' time limit inside the timed operations (the strategies' and
// the hunk operations' diff_match_patch objects), in ms.
inline constexpr double kDiffLimitMs = 5000;

struct RowTiming {
  double ms = 0;       // the median pass, CPU time
  double slowest = 0;  // the slowest single call, wall time
  // Whether a diff inside a timed call may have stopped at its deadline: the
  // operations keep their engines to themselves, but no diff of a call that
  // took less than the limit can have reached it.
  bool deadline_reached() const { return slowest >= kDiffLimitMs; }
};

// Runs `operation` over every item `runs` times; the outcomes of the last
// pass and the row's timing.
template <class Item, class Operation>
auto timed_row(int runs, const std::vector<Item>& items, Operation operation) {
  using Outcome = decltype(operation(items.front()));
  std::vector<Outcome> outcomes;
  std::vector<double> totals;
  RowTiming timing;
  for (int run = 0; run < runs; ++run) {
    outcomes.clear();
    double total = 0;
    for (const Item& item : items) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ms();
      outcomes.push_back(operation(item));
      total += thread_cpu_ms() - cpu_start;
      const double took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      timing.slowest = std::max(timing.slowest, took);
    }
    totals.push_back(total);
  }
  std::sort(totals.begin(), totals.end());
  const std::size_t middle = totals.size() / 2;
  timing.ms = totals.size() % 2 ? totals[middle] : (totals[middle - 1] + totals[middle]) / 2;
  return std::pair{std::move(outcomes), timing};
}

inline Json timing_json(const RowTiming& timing) {
  return {{"ms", timing.ms}, {"slowest", timing.slowest}, {"deadline_reached", timing.deadline_reached()}};
}

}  // namespace rirorer::bench
