/*
 * Copies the listed sub-agent texts into the user's agent folder: the folder is made first, then
 * install_one takes the files one by one and turns a standard exception into a warning, so the
 * loop goes on.
 */
#include "helper/custom_agents/agent_utils.hpp"

#include <filesystem>

#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::helper::custom_agents {

namespace fs = std::filesystem;

namespace {

constexpr logging::FileLogger<"rirorer.helper.custom_agents.agent_utils"> agent_utils_logger{};

void install_one(const fs::path& file_path, const std::string& file_name, const fs::path& texts_dir) {
  try {
    if (fs::exists(file_path)) {
      agent_utils_logger().debug("Custom agent file already exists: {}", file_path.string());
      return;
    }
    // The text is read before write_text is entered, so an unreadable source fails without a
    // target file having been started.
    utils::write_text(file_path, read_custom_agent_text(file_name, texts_dir));
    agent_utils_logger().info("Created custom agent file: {}", file_path.string());
  } catch (const std::exception& e) {
    agent_utils_logger().warning("Failed to write custom agent file {}: {}", file_path.string(), e.what());
  }
}

}  // namespace

void load_custom_agents(const fs::path& texts_dir) {
  const fs::path agents_dir = fs::path(os_path::expanduser("~")) / ".claude" / "agents";
  fs::create_directories(agents_dir);
  for (const std::string& file_name : custom_agent_file_names()) install_one(agents_dir / file_name, file_name, texts_dir);
}

}  // namespace rirorer::helper::custom_agents
