#include "workflow/workflow_config.hpp"

#include <array>
#include <ostream>
#include <string_view>

#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::workflow {
namespace {

constexpr std::array<std::string_view, 5> KEYS = {"app_already_started", "ignore_check_test_cases_run_errors",
                                                  "clone_repository", "startup_strategy", "documentation_mode"};

std::string allowed_keys() {
  std::string out;
  for (std::string_view key : KEYS) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

std::string strategy_names() {
  std::string out;
  for (const auto& entry : core::EnumTable<StartupAppStrategy>::entries) {
    if (!out.empty()) out += ", ";
    out += entry.name;
  }
  return out;
}

bool read_flag(const core::Json& value, const std::string& key, const std::string& file) {
  // A flag that is not a JSON boolean ("false" as text, 0) would otherwise be
  // read for its truth and could switch the opposite way from what was meant.
  if (!value.is_boolean())
    throw core::InvalidValueError("Invalid workflow configuration " + file + ": '" + key +
                                  "' must be a JSON boolean (true or false). Got " + value.type_name() + ": " +
                                  value.dump());
  return value.get<bool>();
}

StartupAppStrategy read_strategy(const core::Json& value, const std::string& file) {
  if (!value.is_string())
    throw core::InvalidValueError("Invalid workflow configuration " + file +
                                  ": 'startup_strategy' must be a JSON string naming one of " + strategy_names() +
                                  ". Got " + value.type_name() + ": " + value.dump());
  const auto& name = value.get_ref<const std::string&>();
  // Members are looked up by their exact name: another case is no match.
  if (auto member = core::try_from_name<StartupAppStrategy>(name)) return *member;
  throw core::KeyError("Invalid workflow configuration " + file + ": 'startup_strategy' " + core::py_repr(name) +
                       " is not one of " + strategy_names());
}

}  // namespace

WorkflowConfig load_config(const std::optional<std::string>& file) {
  WorkflowConfig config;
  if (!file) return config;

  const std::string text = os_path::read_text_file(*file);
  core::Json document;
  try {
    document = core::parse_json(text);
  } catch (const nlohmann::json::exception& e) {
    throw core::InvalidValueError("Invalid JSON in workflow configuration " + *file + ": " + e.what());
  }
  if (!document.is_object())
    throw core::InvalidValueError("Invalid workflow configuration " + *file + ": expected a JSON object, got " +
                                  document.type_name());

  // Every key is checked before any is applied, so nothing is half-loaded.
  for (const auto& [key, value] : document.items()) {
    bool known = false;
    for (std::string_view allowed : KEYS) known = known || key == allowed;
    if (!known)
      throw core::InvalidValueError("Invalid workflow configuration " + *file + ": unknown key " +
                                    core::py_repr(key) + " (allowed keys: " + allowed_keys() + ")");
  }
  for (const auto& [key, value] : document.items()) {
    if (key == "app_already_started") config.app_already_started = read_flag(value, key, *file);
    else if (key == "ignore_check_test_cases_run_errors")
      config.ignore_check_test_cases_run_errors = read_flag(value, key, *file);
    else if (key == "clone_repository") config.clone_repository = read_flag(value, key, *file);
    else if (key == "startup_strategy") config.startup_strategy = read_strategy(value, *file);
    else if (key == "documentation_mode") config.documentation_mode = read_flag(value, key, *file);
  }
  return config;
}

std::string repr(const WorkflowConfig& config) {
  std::string out = "WorkflowConfig(app_already_started=";
  out += core::py_bool_text(config.app_already_started);
  out += ", ignore_check_test_cases_run_errors=";
  out += core::py_bool_text(config.ignore_check_test_cases_run_errors);
  out += ", clone_repository=";
  out += core::py_bool_text(config.clone_repository);
  out += ", startup_strategy=";
  out += core::enum_name(config.startup_strategy);
  out += ", documentation_mode=";
  out += core::py_bool_text(config.documentation_mode);
  out += ")";
  return out;
}

std::ostream& operator<<(std::ostream& os, const WorkflowConfig& config) { return os << repr(config); }

}  // namespace rirorer::workflow
