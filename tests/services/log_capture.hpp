#pragma once
// The lines one logger writes, kept from its ancestors while the test runs.
#include <string>
#include <string_view>
#include <vector>

#include "testing/log_capture.hpp"

namespace rirorer::services::quorvelta {

class LogCapture : public rirorer::testing::LogCapture {
 public:
  explicit LogCapture(std::string_view logger_name)
      : rirorer::testing::LogCapture(logger_name, logging::DEBUG, rirorer::testing::Propagation::stop) {}

  // The exception text attached to the lines, in order (empty for none).
  std::vector<std::string> traces() const { return exc_texts(); }
};

}  // namespace rirorer::services::quorvelta
