#pragma once
// The real platform client pointed at a FakePlatform on loopback, with the
// three base addresses apart: "<base>/api1" answers the test-run status,
// "<base>/api2" every other operation of a task, "<base>/kettro" the claim.
// Waits between retries go to a recording sleeper.
#include <memory>
#include <string>

#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "support/core/clock.hpp"
#include "testing/fake_platform.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::testing {

inline std::shared_ptr<services::quorvelta::QuorveltaApiService> loopback_platform_api(const FakePlatform& platform,
                                                                                       const std::string& suite_id) {
  services::quorvelta::ApiServiceOptions options;
  options.http_client = std::make_shared<http::CurlHttpClient>();
  options.sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
  options.base_endpoint_api = platform.base_url() + "/api1";
  options.base_endpoint_api_2 = platform.base_url() + "/api2";
  options.kettro_base_url = platform.base_url() + "/kettro";
  return std::make_shared<services::quorvelta::QuorveltaApiServiceImpl>("rirorer-token", "suite-token", suite_id,
                                                                        options);
}

}  // namespace rirorer::testing
