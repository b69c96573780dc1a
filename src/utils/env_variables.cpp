/*
 * Turns process environment variables into optional strings, strings with a built-in fallback, or
 * a checked positive integer. The string getters are thin calls on two helpers, one that reports
 * an unset variable as nullopt and one that substitutes a default. The integer path goes through a
 * strict parser, and a failure there ends in the caller's default rather than an error.
 */
#include "utils/env_variables.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "utils/constants.hpp"

namespace rirorer::utils {
namespace {

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  // Tested before the copy because a std::string must not be built from a null pointer; "" passes
  // and comes back as an engaged optional.
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string read_env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string(fallback);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Base-10 integer with optional surrounding blanks and one sign; nothing else.
std::optional<std::int64_t> parse_int(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // The sign is taken off by hand because from_chars on an unsigned type accepts none. " -7 "
  // gives -1, "-0" gives 0, and "- 7" fails on the blank after the sign.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Only positive values are ever used, so any negative value stands for all.
  if (negative) return magnitude == 0 ? 0 : -1;
  // Values from 9223372036854775808 up to the unsigned maximum parse above but do not fit the
  // signed result; larger ones already failed in from_chars.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::string> get_open_ai_key() { return read_env("OPENAI_API_KEY"); }
std::optional<std::string> get_anthropic_api_key() { return read_env("ANTHROPIC_API_KEY"); }

// The optional is always engaged here, since the fallback fills in for an unset variable.
std::optional<std::string> get_quorvelta_base_endpoint_api() {
  return read_env_or("QUORVELTA_BASE_API_ENDPOINT", DEFAULT_QUORVELTA_BASE_API_ENDPOINT);
}

std::optional<std::string> get_quorvelta_base_endpoint_api_2() {
  return read_env_or("QUORVELTA_BASE_API_ENDPOINT_2", DEFAULT_QUORVELTA_BASE_API_ENDPOINT_2);
}

std::optional<std::string> get_quorvelta_kettro_base_url() {
  auto fallback = get_quorvelta_base_endpoint_api_2();
  if (auto value = read_env("QUORVELTA_KETTRO_BASE_URL")) return value;
  return fallback;
}

// Must test the same variable as get_quorvelta_kettro_base_url(). It names the second endpoint's
// variable even when that one is unset too and the built-in default is in use.
std::string quorvelta_kettro_base_url_setting() {
  return read_env("QUORVELTA_KETTRO_BASE_URL") ? "QUORVELTA_KETTRO_BASE_URL" : "QUORVELTA_BASE_API_ENDPOINT_2";
}

std::optional<std::string> get_quorvelta_base_endpoint_app() {
  return read_env_or("QUORVELTA_BASE_APP_ENDPOINT", DEFAULT_QUORVELTA_BASE_APP_ENDPOINT);
}

std::optional<std::string> get_auth_token_test() { return read_env("AUTH_TOKEN_TEST"); }
std::optional<std::string> get_suite_id_test() { return read_env("SUITE_ID_TEST"); }
std::optional<std::string> get_rirorer_task_id_test() { return read_env("RIRORER_ID_TEST"); }
std::optional<std::string> get_personal_access_token_test() { return read_env("PERSONAL_ACCESS_TOKEN_TEST"); }
std::optional<std::string> get_project_path_test() { return read_env("PROJECT_PATH_TEST"); }
std::optional<std::string> get_log_path_test() { return read_env("LOG_PATH_TEST"); }

std::int64_t EnvironmentUtils::get_positive_int(const std::string& name, std::int64_t default_value) {
  const char* raw = std::getenv(name.c_str());
  if (!raw || !*raw) return default_value;
  auto value = parse_int(raw);
  if (!value || *value <= 0) return default_value;
  return *value;
}

}  // namespace rirorer::utils
