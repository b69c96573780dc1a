#pragma once
// The coding agent's three user-level sub-agents: two reviewers and a
// simplifier. Their texts are data installed beside the program
// (<data>/helper/custom_agents/agents/<file name>), each a Markdown file with
// the agent's front matter (name, description, tools, model) and its
// instructions.
#include <filesystem>
#include <string>
#include <vector>

namespace rirorer::helper::custom_agents {

// The file names, in the order they are installed.
const std::vector<std::string>& custom_agent_file_names();

// The folder the texts are read from, computed once from where the program
// lives.
const std::filesystem::path& custom_agent_texts_dir();

// The complete text of one sub-agent file. Throws FileNotFoundError (or
// another OSError) when the text cannot be read.
std::string read_custom_agent_text(const std::string& file_name,
                                   const std::filesystem::path& texts_dir = custom_agent_texts_dir());

}  // namespace rirorer::helper::custom_agents
