#pragma once
// The whole text of a file the coding agent wrote, read as UTF-8.
//
//   the file cannot be opened or read (missing, a folder)   core::OSError naming the path
//   its bytes are not valid UTF-8                           core::DecodeError naming the path
//   otherwise                                               its bytes, unchanged
#include <filesystem>
#include <string>

namespace rirorer::workflow::node_action {

std::string read_utf8_file(const std::filesystem::path& path);

}  // namespace rirorer::workflow::node_action
