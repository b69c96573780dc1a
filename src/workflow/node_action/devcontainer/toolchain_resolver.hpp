#pragma once
// Finds each repository's complete toolchain before pre-build validation
// runs a step: first the section of the toolchain file
// (`<workdir>/.pelverin/toolchain.md`) under exactly the repository's name;
// for a name it does not cover completely, the "discovery" object of the
// last "pre_build_validation" entry of `<workdir>/.pelverin/progress.json`,
// which serves every such name alike. An incomplete section is dropped
// whole, never merged with the discovery record. Both files are read anew
// at every call, and the resolver logs nothing.
//
// | case                                               | outcome                        |
// |----------------------------------------------------|--------------------------------|
// | no file, no entry, a falsy "discovery" (null, false,| that source gives nothing      |
// |   0, "", [], {})                                    |                                |
// | the file unreadable or not UTF-8                    | core::OSError / DecodeError    |
// | "discovery" truthy but no object, or a command that | core::TypeError, once a name   |
// |   is neither text nor null                          |   needs the record             |
//
// `missing` keeps the given order and repeats a name given twice;
// `resolved` holds each name once, in the given order.
#include <filesystem>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::workflow::node_action {

// The phase of the progress-log entries the resolver reads.
inline constexpr const char* PREBUILD_VALIDATION_PHASE = data::PRE_BUILD_VALIDATION_PHASE;

struct ToolchainResolution {
  ToolchainMap resolved;
  std::vector<std::string> missing;
  bool operator==(const ToolchainResolution&) const = default;
};

class ToolchainResolver {
 public:
  explicit ToolchainResolver(std::filesystem::path workdir);

  ToolchainResolution resolve_with_missing(const std::vector<std::string>& repo_names) const;
  ToolchainMap resolve(const std::vector<std::string>& repo_names) const;
  std::vector<std::string> missing_repos(const std::vector<std::string>& repo_names) const;

 private:
  std::filesystem::path workdir_;
  std::filesystem::path pelverin_dir_;
};

}  // namespace rirorer::workflow::node_action
