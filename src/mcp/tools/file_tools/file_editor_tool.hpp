#pragma once
// The file editor a chat model changes a project's text files with: one
// tool, modify_file, that replaces every occurrence of a text in one file.
//
//   the case                         the answer (one text item, not a failure)
//   the search text was found        names the search, the replacement and the
//                                    relative path
//   it was not found                 names the search and the relative path and
//                                    says that nothing changed
//   no file to edit (missing, not a  says the file was not found, naming the
//   regular file, outside the base   joined path
//   or one of the secrets)
//
// An empty search, a file that cannot be read or is not UTF-8, or a write
// that fails fails the call. The file keeps its inode, owner and mode; its
// line ends come back as LF.
#include <string>

#include "mcp/tools/file_tools/project_folder.hpp"
#include "support/core/json_map.hpp"
#include "support/mcp/server.hpp"

namespace rirorer::mcp::tools {

core::Json modify_file(const ProjectFolder& folder, const std::string& relative_path, const std::string& search,
                       const std::string& replace);

// The server "FileEditor" with modify_file.
SdkMcpServer make_file_editor_server(const std::string& base);

}  // namespace rirorer::mcp::tools
