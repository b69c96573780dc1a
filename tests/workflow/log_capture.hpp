#pragma once
// Collects the records one logger writes during a test, kept from its
// ancestors meanwhile.
#include <ostream>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"

namespace rirorer::workflow::testing {

struct CapturedLine {
  std::string level;
  std::string message;
  bool operator==(const CapturedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CapturedLine& line) {
  return os << line.level << " " << line.message;
}

class LogCapture {
 public:
  explicit LogCapture(const std::string& logger_name)
      : capture_(logger_name, logging::DEBUG, rirorer::testing::Propagation::stop) {}

  std::vector<CapturedLine> lines() const {
    std::vector<CapturedLine> out;
    for (const auto& record : capture_.records()) out.push_back({record.levelname, record.message});
    return out;
  }
  void clear() { capture_.clear(); }

 private:
  rirorer::testing::LogCapture capture_;
};

}  // namespace rirorer::workflow::testing
