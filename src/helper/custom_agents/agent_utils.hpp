#pragma once
// Installs the coding agent's sub-agent files in the user's agent folder,
// ~/.claude/agents, once at start-up. A file that is already there (or any
// entry of that name) is never touched, so an operator's edits stay.
//
//   folder missing      created with its parents; failure (".claude" a
//                       file, home not writable) is raised to the caller
//   file missing        written; an INFO line naming the path
//   entry present       left alone; a DEBUG line naming the path
//   one file fails      a WARNING naming the path and the error; the others
//                       are still installed
#include <filesystem>

#include "helper/custom_agents/agent_list.hpp"

namespace rirorer::helper::custom_agents {

// `texts_dir`: where the texts are read from (the installed ones by default).
void load_custom_agents(const std::filesystem::path& texts_dir = custom_agent_texts_dir());

}  // namespace rirorer::helper::custom_agents
