#pragma once
// The tool servers' base folder (utils::ProjectFolder: which paths may be
// served, and how a served file is opened) and how they read a served file.
#include <string>

#include "utils/project_folder.hpp"

namespace rirorer::mcp::tools {

using utils::ProjectFolder;

// The whole text of the served file (ServedFile::read, within its bound) as
// strict UTF-8, CR LF and lone CR read as LF; `path` names it in messages.
// The OSError of ServedFile::read (past the bound, a failed read), and the
// DecodeError of os_path::file_text for bytes that are not UTF-8.
std::string read_tool_text(const utils::ServedFile& file, const std::string& path);

}  // namespace rirorer::mcp::tools
