#pragma once
// The platform's addresses as the operator set them in the environment,
// checked once at start-up: a value that is no http or https URL with a host
// would otherwise only show as failed requests, retried for minutes, that
// never name the setting at fault.
//
//   check_endpoint_settings();  // before anything of the run is created
#include <string>
#include <vector>

namespace rirorer::services::quorvelta {

// The environment settings that name the platform's addresses.
const std::vector<std::string>& endpoint_setting_names();

// Throws core::InvalidValueError naming the setting and its value for the
// first setting that is present in the environment and is not an http or
// https URL with a host; settings left unset use the built-in
// addresses and pass.
void check_endpoint_settings();

}  // namespace rirorer::services::quorvelta
