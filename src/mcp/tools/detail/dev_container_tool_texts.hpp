#pragma once
// Private to the dev-container tool server (tests may include it): the
// tools' contract with the coding agent, word for word, in the server's
// order. Kept apart so that every text the agent reads stands in one place.
#include <array>
#include <string_view>

namespace rirorer::mcp::tools::detail {

struct DevContainerToolText {
  std::string_view name;
  std::string_view description;
  std::string_view input_schema;  // a JSON object; its key order is kept
};

// run_in_repo, rebuild_repo, kill_repo_run, wait_for_repo_run.
const std::array<DevContainerToolText, 4>& dev_container_tool_texts();

// rebuild_repo's one answer.
extern const std::string_view REBUILD_REPO_ADVICE;

}  // namespace rirorer::mcp::tools::detail
