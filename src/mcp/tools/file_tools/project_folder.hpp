#pragma once
// The tool servers' base folder (utils::ProjectFolder: which paths may be
// served) and how they read a served file.
#include <string>

#include "utils/project_folder.hpp"

namespace rirorer::mcp::tools {

using utils::ProjectFolder;

// The whole file as strict UTF-8 text, CR LF and lone CR read as LF. The file
// system's errors and DecodeError as os_path::read_text_file raises them.
std::string read_tool_text(const std::string& path);

}  // namespace rirorer::mcp::tools
