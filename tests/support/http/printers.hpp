#pragma once
// How test failures show the HTTP values.
#include <ostream>

#include <gtest/gtest.h>

#include "support/http/sse.hpp"

namespace rirorer::http {

inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "Event{" << ::testing::PrintToString(e.event) << ", " << ::testing::PrintToString(e.data) << ", "
      << ::testing::PrintToString(e.id) << "}";
}

}  // namespace rirorer::http
