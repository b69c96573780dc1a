// The application port of the end-to-end tests: held apart from every other
// pick of the suite and from the kernel's "any port" range.
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "testing/app_port.hpp"

namespace rirorer::testing {
namespace {

TEST(AppPort, PortsHeldAtOnceAreAllApartAndBelowTheEphemeralRange) {
  int low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  ASSERT_GE(low, 9024) << "the kernel's ephemeral range leaves no room below it";
  // Picked at random from a few thousand ports, this many would meet
  // almost surely were the holds not seen.
  std::vector<std::unique_ptr<AppPort>> held;
  std::set<int> ports;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<AppPort>());
    const int port = held.back()->port();
    EXPECT_LT(port, low);
    EXPECT_GE(port, 1024);
    EXPECT_TRUE(ports.insert(port).second) << "port " << port << " handed out twice";
  }
  // A released port may be picked again: nothing is held for good.
  held.clear();
  EXPECT_NO_THROW(AppPort{});
}

}  // namespace
}  // namespace rirorer::testing
