/*
 * Answers which repositories have a complete toolchain by joining two sources. Each call parses
 * the toolchain file and loads the discovery record once, then walks the names, taking a complete
 * section first and a toolchain built from the record second. resolve and missing_repos both run
 * the whole of resolve_with_missing and return one half, so a caller needing both halves should
 * call that one. The object itself holds only two paths.
 */
#include "workflow/node_action/devcontainer/toolchain_resolver.hpp"

#include <optional>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/detail/toolchain_commands.hpp"
#include "workflow/node_action/devcontainer/detail/toolchain_resolver_detail.hpp"
#include "workflow/node_action/utf8_file.hpp"

namespace rirorer::workflow::node_action {

namespace {

// Python's truth of a JSON value: null, false, zero and empty are false.
bool discovery_is_truthy(const core::Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  // The comparison with "" settles the empty string by itself, whatever empty() reports for a
  // text.
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty() && value != "";
  return true;
}

// A missing key and a null both give an absent command, which can make the fallback incomplete,
// while "" becomes "none" and counts as present. The argument must be an object, which
// _toolchain_from_progress_discovery checks first.
std::optional<std::string> discovery_command(const core::Json& discovery, const char* key) {
  const auto found = discovery.find(key);
  if (found == discovery.end() || found->is_null()) return std::nullopt;
  if (!found->is_string())
    throw core::TypeError("discovery " + core::py_repr(key) + " is " + std::string(found->type_name()) +
                          ", not a text");
  return detail::normalize_command(found->get<std::string>());
}

}  // namespace

// The second path is built from the member because the parameter has been moved from by then. This
// needs workdir_ to stay declared before pelverin_dir_.
ToolchainResolver::ToolchainResolver(std::filesystem::path workdir)
    : workdir_(std::move(workdir)), pelverin_dir_(workdir_ / context::PELVERIN_DIR) {}

ToolchainResolution ToolchainResolver::resolve_with_missing(const std::vector<std::string>& repo_names) const {
  const std::filesystem::path toolchain_path = pelverin_dir_ / "toolchain.md";
  std::string text;
  // Without a file the text stays empty and parses to no sections. Line ends are unified first, as
  // the parser's patterns break lines at "\n".
  if (std::filesystem::exists(toolchain_path)) text = core::universal_newlines(read_utf8_file(toolchain_path));
  const ToolchainMap parsed = parse_toolchain_markdown(text);

  // The empty object stands for "no usable record" and is what the loop tests before it tries the
  // fallback.
  core::Json discovery = core::Json::object();
  if (const auto entry = context::read_last_phase_entry(pelverin_dir_, PREBUILD_VALIDATION_PHASE);
      entry && entry->is_object() && entry->contains("discovery") && discovery_is_truthy((*entry)["discovery"]))
    discovery = (*entry)["discovery"];

  ToolchainResolution resolution;
  for (const auto& name : repo_names) {
    // A name given twice is taken once, which keeps the names in `resolved` unique.
    if (find_toolchain(resolution.resolved, name)) continue;
    if (const RepoToolchain* section = find_toolchain(parsed, name); section && section->is_complete()) {
      resolution.resolved.push_back(*section);
      continue;
    }
    if (discovery.empty()) continue;
    // A malformed record throws here and ends the whole call, so names already resolved are lost
    // with it.
    RepoToolchain fallback = detail::_toolchain_from_progress_discovery(name, discovery);
    if (fallback.is_complete()) resolution.resolved.push_back(std::move(fallback));
  }
  // Derived from the finished list, so no name can be in both results.
  for (const auto& name : repo_names)
    if (!find_toolchain(resolution.resolved, name)) resolution.missing.push_back(name);
  return resolution;
}

ToolchainMap ToolchainResolver::resolve(const std::vector<std::string>& repo_names) const {
  return resolve_with_missing(repo_names).resolved;
}

std::vector<std::string> ToolchainResolver::missing_repos(const std::vector<std::string>& repo_names) const {
  return resolve_with_missing(repo_names).missing;
}

namespace detail {

// source and ci_source stay absent, since only the five commands are read from the record.
RepoToolchain _toolchain_from_progress_discovery(const std::string& repo_name, const core::Json& discovery) {
  if (!discovery.is_object())
    throw core::TypeError("discovery is " + std::string(discovery.type_name()) + ", not an object");
  return {.repo_name = repo_name,
          .build = discovery_command(discovery, "build"),
          .lint = discovery_command(discovery, "lint"),
          .test = discovery_command(discovery, "test"),
          .ci_test = discovery_command(discovery, "ci_test"),
          .deps_check = discovery_command(discovery, "deps_check")};
}

}  // namespace detail

}  // namespace rirorer::workflow::node_action
