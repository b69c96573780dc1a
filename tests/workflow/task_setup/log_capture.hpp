#pragma once
// Collects the records that reach a logger (and its descendants) while the
// capture lives, with the logger's threshold lowered to TRACE meanwhile.
#include <string>
#include <string_view>
#include <vector>

#include "testing/log_capture.hpp"

namespace rirorer::workflow::testing_support {

class LogCapture {
 public:
  using Line = rirorer::testing::LoggedLine;

  explicit LogCapture(std::string_view logger_name = "rirorer") : capture_(logger_name, logging::TRACE) {}

  std::vector<Line> lines() const { return capture_.logged_lines(); }
  // The messages logged at `level`, in order.
  std::vector<std::string> messages(int level) const { return capture_.messages(level); }
  bool contains(std::string_view text) const { return capture_.contains(text); }

 private:
  rirorer::testing::LogCapture capture_;
};

}  // namespace rirorer::workflow::testing_support
