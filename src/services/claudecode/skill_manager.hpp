#pragma once
// The skills plugin the coding agent is given when it may change code: one
// local plugin folder installed beside the program
// (<data>/services/claudecode/plugins/quorvelta-skills).
//
// get_default_plugins(dir) checks the folder's layout and answers
//   []                                   the folder, its manifest
//                                        (.claude-plugin/plugin.json) or
//                                        skills/ missing, or no skills/<x>/
//                                        holding SKILL.md (one debug line)
//   [{"type": "local", "path": dir}]     otherwise, after giving every
//                                        readable .py/.sh/.bash file of a
//                                        skills/<x>/scripts/ folder the
//                                        matching execute bits
// A script whose mode cannot be changed is a warning; an error listing the
// folders reaches the caller.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rirorer::services::claudecode {

using PluginRecord = std::map<std::string, std::string>;

// The installed plugin folder, computed once from where the program lives.
const std::filesystem::path& default_plugin_dir();

std::vector<PluginRecord> get_default_plugins(const std::filesystem::path& plugin_dir = default_plugin_dir());

}  // namespace rirorer::services::claudecode
