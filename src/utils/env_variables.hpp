#pragma once
// Settings taken from the process environment. Every getter reads the
// environment when it is called (nothing is cached) and returns the text as
// the environment holds it: not trimmed, and an empty value counts as set.
#include <cstdint>
#include <optional>
#include <string>

namespace rirorer::utils {

std::optional<std::string> get_open_ai_key();        // OPENAI_API_KEY
std::optional<std::string> get_anthropic_api_key();  // ANTHROPIC_API_KEY
// QUORVELTA_BASE_API_ENDPOINT, else the platform's API base URL.
std::optional<std::string> get_quorvelta_base_endpoint_api();
// QUORVELTA_BASE_API_ENDPOINT_2, else the platform's second API base URL.
std::optional<std::string> get_quorvelta_base_endpoint_api_2();
// QUORVELTA_KETTRO_BASE_URL when set (even to ""), else get_quorvelta_base_endpoint_api_2().
std::optional<std::string> get_quorvelta_kettro_base_url();
// The name of the setting get_quorvelta_kettro_base_url() takes its value
// from: QUORVELTA_KETTRO_BASE_URL when set, else QUORVELTA_BASE_API_ENDPOINT_2.
std::string quorvelta_kettro_base_url_setting();
// QUORVELTA_BASE_APP_ENDPOINT, else the platform's web-application base URL.
std::optional<std::string> get_quorvelta_base_endpoint_app();
std::optional<std::string> get_auth_token_test();             // AUTH_TOKEN_TEST
std::optional<std::string> get_suite_id_test();               // SUITE_ID_TEST
std::optional<std::string> get_rirorer_task_id_test();        // RIRORER_ID_TEST
std::optional<std::string> get_personal_access_token_test();  // PERSONAL_ACCESS_TOKEN_TEST
std::optional<std::string> get_project_path_test();           // PROJECT_PATH_TEST
std::optional<std::string> get_log_path_test();               // LOG_PATH_TEST

class EnvironmentUtils {
 public:
  // The variable `name` read as a base-10 integer greater than 0 (blanks
  // around it and one leading sign allowed). Unset, empty, malformed, zero,
  // negative or too large for 64 bits: `default_value`, unchanged and silently.
  static std::int64_t get_positive_int(const std::string& name, std::int64_t default_value);
};

}  // namespace rirorer::utils
