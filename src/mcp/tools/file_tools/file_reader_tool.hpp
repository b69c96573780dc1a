#pragma once
// The file reader a chat model browses a project with: list a folder, read
// a file. It changes nothing on disk.
//
//   list_directory(path = "")        one line per entry, its name behind [DIR]
//                                    or [FILE], in the folder's own order,
//                                    "node_modules" left out
//   get_file_content(relative_path)  the file's text (one text item)
//   directory_tree(path = "")        the folder's JSON tree; not a tool
//
// A listing of a path that does not exist or is no folder fails, naming the
// path and which it is; a file that cannot be read or is not UTF-8 fails a
// read with the file system's error. Paths follow ProjectFolder's rules.
#include <string>

#include "mcp/tools/file_tools/project_folder.hpp"
#include "support/core/json_map.hpp"
#include "support/mcp/server.hpp"

namespace rirorer::mcp::tools {

core::Json list_directory(const ProjectFolder& folder, const std::string& path);
std::string get_file_content(const ProjectFolder& folder, const std::string& relative_path);
// Folders as {"name", "type": "directory", "children"}, files as {"name",
// "type": "file"}; children sorted by their lower-case names, ties in
// listing order. A link back to a folder it lies in is a folder without
// children.
core::Json directory_tree(const ProjectFolder& folder, const std::string& path);

// The server "FileReader" with list_directory and get_file_content.
SdkMcpServer make_file_reader_server(const std::string& base);

}  // namespace rirorer::mcp::tools
