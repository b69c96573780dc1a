#pragma once
// A platform client aimed at a loopback fake platform, with instant retry
// waits and captured logs. Each base URL gets its own prefix, so a recorded
// path shows which base an operation used:
//   <platform>/api1   the test-run status base
//   <platform>/api2   the base of every other operation
//   <platform>/kettro the claim's base
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "support/core/clock.hpp"
#include "testing/fake_platform.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::services::quorvelta {

using rirorer::testing::LogCapture;

inline constexpr const char* kRirorerToken = "rirorer-token-1";
inline constexpr const char* kSuiteToken = "suite-token-2";
inline constexpr const char* kSuiteId = "suite-7";

class PlatformTest : public ::testing::Test {
 protected:
  ApiServiceOptions options() {
    ApiServiceOptions o;
    o.http_client = std::make_shared<http::CurlHttpClient>();
    o.sleeper = sleeper;
    o.clock = clock;
    o.base_endpoint_api = platform.base_url() + "/api1";
    o.base_endpoint_api_2 = platform.base_url() + "/api2";
    o.kettro_base_url = platform.base_url() + "/kettro";
    return o;
  }
  std::unique_ptr<QuorveltaApiServiceImpl> make_service(ApiServiceOptions o) {
    return std::make_unique<QuorveltaApiServiceImpl>(kRirorerToken, kSuiteToken, kSuiteId, std::move(o));
  }
  std::unique_ptr<QuorveltaApiServiceImpl> make_service() { return make_service(options()); }

  // Under the base of every operation but the status and the claim.
  static std::string api2(const std::string& path) { return "/api2" + path; }

  std::vector<double> pauses() const { return sleeper->pauses(); }

  std::shared_ptr<rirorer::testing::FakeClock> clock = std::make_shared<rirorer::testing::FakeClock>();
  std::shared_ptr<rirorer::testing::RecordingSleeper> sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
  rirorer::testing::FakePlatform platform;
  LogCapture api_log{"rirorer.services.quorvelta.quorvelta_api_service", logging::DEBUG, rirorer::testing::Propagation::stop};
  LogCapture retry_log{"rirorer.utils.http_retry_utils", logging::DEBUG, rirorer::testing::Propagation::stop};
};

}  // namespace rirorer::services::quorvelta
