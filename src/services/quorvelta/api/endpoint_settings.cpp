/*
 * Checks the listed environment variables in order and throws at the first bad one, so with two
 * wrong values only the earlier is reported.
 */
#include "services/quorvelta/api/endpoint_settings.hpp"

#include <cstdlib>

#include "support/core/errors.hpp"
#include "support/http/url.hpp"

namespace rirorer::services::quorvelta {

const std::vector<std::string>& endpoint_setting_names() {
  static const std::vector<std::string> names = {"QUORVELTA_BASE_API_ENDPOINT", "QUORVELTA_BASE_API_ENDPOINT_2",
                                                 "QUORVELTA_KETTRO_BASE_URL", "QUORVELTA_BASE_APP_ENDPOINT"};
  return names;
}

void check_endpoint_settings() {
  for (const std::string& name : endpoint_setting_names()) {
    const char* value = std::getenv(name.c_str());
    // getenv gives null only for an unset variable; one set to an empty string still goes through
    // the URL check.
    if (value == nullptr || http::is_http_url_with_host(value)) continue;
    // Shown without any credentials the address may carry.
    throw core::InvalidValueError(name + " must be an http or https URL with a host, not '" +
                                  http::redact_url(value) + "'");
  }
}

}  // namespace rirorer::services::quorvelta
