#pragma once
// How one repository's image build went, as the build runner's build_one
// returns it. Every field is given at construction and none can be assigned
// afterwards.
#include <cstdint>
#include <string>

namespace rirorer::services::devcontainer {

struct BuildResult {
  const std::string repo_name;
  const bool success;        // the build command exited with 0
  const int exit_code;       // the build command's exit status
  const std::string tail;    // the last output lines, as the build gave them
  const std::int64_t total_lines;
  const std::string log_path;  // the file that holds the whole output

  bool operator==(const BuildResult&) const = default;
};

}  // namespace rirorer::services::devcontainer
