/*
 * Loads the YAML run configuration into a PelverinConfig, checking shapes as it goes and throwing
 * at the first one it refuses. Repository paths and the work directory pass through
 * expand_config_path, while the runner, the git remote and base branches pass through
 * written_text, which also accepts non-text scalars.
 */
#include "data/pelverin_config.hpp"

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "support/yaml/yaml.hpp"

namespace rirorer::data {
namespace {

core::InvalidValueError invalid(const std::string& path, const std::string& rest) {
  return core::InvalidValueError("Invalid run-config " + path + rest);
}

// A value kept as the operator wrote it: text, or the text of another
// scalar; null and a missing key give nothing. Lists and mappings are refused.
std::optional<std::string> written_text(const yaml::Value* value, const std::string& path, const char* key) {
  // The null pointer test comes first, so callers can pass the result of `find` straight in, found
  // or not.
  if (value == nullptr || value->kind == yaml::Value::Kind::Null) return std::nullopt;
  switch (value->kind) {
    // `base_branch: 2024-01-01` parses as a timestamp, yet still gives the text "2024-01-01".
    case yaml::Value::Kind::Str:
    case yaml::Value::Kind::Int:
    case yaml::Value::Kind::Timestamp:
      return value->text;
    case yaml::Value::Kind::Bool:
      return std::string(core::py_bool_text(value->flag));
    case yaml::Value::Kind::Float:
      return core::py_float_repr(value->number);
    default:
      throw invalid(path, std::string(": '") + key + "' must be a string. Got: " + yaml::repr(*value));
  }
}

}  // namespace

std::string PelverinRepoConfig::repo_name() const { return os_path::pure_path_name(path); }

std::optional<std::string> expand_config_path(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // Variables go first so that one whose value starts with "~" still gets its home folder
  // expanded.
  return os_path::expanduser(os_path::expandvars(*value));
}

PelverinConfig load_pelverin_config(const std::string& path) {
  yaml::Value document = yaml::load(os_path::read_text_file_within(path, core::MAX_YAML_FILE_BYTES));
  // An empty file counts as an empty mapping and yields a config with nothing set; after the next
  // check it would be refused instead.
  if (!yaml::truthy(document)) document = yaml::Value{.kind = yaml::Value::Kind::Map};
  if (!document.is_map()) throw invalid(path, ": expected a mapping at the top level.");

  PelverinConfig config;
  const yaml::Value* repos = document.find("repos");
  if (repos != nullptr && yaml::truthy(*repos)) {
    if (!repos->is_seq()) throw invalid(path, ": 'repos' must be a list. Got: " + yaml::repr(*repos));
    for (const auto& item : repos->items) {
      // An item that is not a mapping ends in the same error as one without the key.
      const yaml::Value* item_path = item.is_map() ? item.find("path") : nullptr;
      if (item_path == nullptr) throw invalid(path, ": each item under 'repos' needs a 'path'. Got: " + yaml::repr(item));
      // Stripping serves only this test: a path of blanks is refused, but an accepted one keeps
      // its surrounding spaces.
      if (!item_path->is_str() || core::py_strip(item_path->text).empty())
        throw invalid(path, ": repo 'path' must be a non-empty string. Got: " + yaml::repr(*item_path));
      config.repos.push_back(PelverinRepoConfig{
          .path = *expand_config_path(item_path->text),
          .base_branch = written_text(item.find("base_branch"), path, "base_branch"),
      });
    }
  }

  if (const yaml::Value* workdir = document.find("workdir"); workdir && workdir->kind != yaml::Value::Kind::Null) {
    // Stricter than written_text: `workdir: 5` is refused, while `runner: 5` gives "5".
    if (!workdir->is_str()) throw invalid(path, ": 'workdir' must be a string. Got: " + yaml::repr(*workdir));
    config.workdir = expand_config_path(workdir->text);
  }
  config.runner = written_text(document.find("runner"), path, "runner");
  config.git_remote = written_text(document.find("git_remote"), path, "git_remote");
  return config;
}

}  // namespace rirorer::data
