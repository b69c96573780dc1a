#pragma once
// Helpers of the records' tests: reading the task fixtures and catching the
// lines a logger writes.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/core/json_map.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::data::test_support {

// The parsed fixture tests/data/fixtures/<name>.
core::Json load_fixture(const std::string& name);
// The raw text of that fixture.
std::string fixture_text(const std::string& name);

struct LoggedLine {
  int level;
  std::string message;
};

// Collects every record of one logger (and its children) while alive.
class LogCapture {
 public:
  explicit LogCapture(const std::string& logger_name);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  std::vector<std::string> messages() const;
  std::vector<std::string> messages_at(int level) const;

 private:
  class Collector;
  logging::Logger* logger_;
  int old_level_;
  std::shared_ptr<Collector> collector_;
};

}  // namespace rirorer::data::test_support
