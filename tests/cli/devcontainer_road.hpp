#pragma once
// What the end-to-end tests of the dev-container road read in a run, with
// the stand-ins and on the real engine alike: the road's phases, the
// pre-build validation's step markers and lines of the log in their order.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/demo_run.hpp"

namespace rirorer::cli::testing_support {

// A test command that never ends by itself, and the text of its process's
// arguments by which a test finds it running.
inline constexpr const char* HANGING_TEST = "python3 -B -c \"import time; time.sleep(600)\"";
inline constexpr const char* HANGING_TEST_MARK = "time.sleep(600)";

// The demo's road with the two dev-container phases.
inline std::vector<std::string> dev_container_road() {
  std::vector<std::string> road = kDemoRoad;
  road.insert(std::find(road.begin(), road.end(), "Create Branch") + 1, "Activate DevContainer");
  road.insert(std::find(road.begin(), road.end(), "Self Review Changes") + 1, "Pre-Build Validation");
  return road;
}

// The line of the harness's step marker `label`.
inline std::string validation_marker(const std::string& label) {
  return "Node Action: ---PRE-BUILD VALIDATION: " + label + "---";
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The lines are in the log in this order (each after the one before it).
inline void expect_in_order(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after the lines before it: " << line;
    at = found + line.size();
  }
}

}  // namespace rirorer::cli::testing_support
