#pragma once
// Helpers of the records' tests: reading the task fixtures and catching the
// lines a logger writes.
#include <string>
#include <vector>

#include "support/core/json_map.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::data::test_support {

// The parsed fixture tests/data/fixtures/<name>.
core::Json load_fixture(const std::string& name);
// The raw text of that fixture.
std::string fixture_text(const std::string& name);

// Collects every record of one logger (and its children) while alive, with
// the logger's threshold lowered to TRACE.
class LogCapture : public rirorer::testing::LogCapture {
 public:
  explicit LogCapture(const std::string& logger_name) : rirorer::testing::LogCapture(logger_name, logging::TRACE) {}
  std::vector<std::string> messages_at(int level) const { return messages(level); }
};

}  // namespace rirorer::data::test_support
