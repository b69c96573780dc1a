/*
 * Names the sub-agent files, locates their folder and reads one text from it; the list and the
 * folder are function-local statics, built on first use and returned by reference, so callers
 * share one copy.
 */
#include "helper/custom_agents/agent_list.hpp"

#include "utils/paths.hpp"
#include "utils/program_location.hpp"

namespace rirorer::helper::custom_agents {

const std::vector<std::string>& custom_agent_file_names() {
  static const std::vector<std::string> names = {"code-quality-reviewer.md", "security-code-reviewer.md",
                                                 "code-simplifier.md"};
  return names;
}

const std::filesystem::path& custom_agent_texts_dir() {
  static const std::filesystem::path dir = utils::program_data_dir() / "helper" / "custom_agents" / "agents";
  return dir;
}

std::string read_custom_agent_text(const std::string& file_name, const std::filesystem::path& texts_dir) {
  return utils::get_file_content((texts_dir / file_name).string());
}

}  // namespace rirorer::helper::custom_agents
