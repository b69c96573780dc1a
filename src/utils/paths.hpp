#pragma once
// File and folder helpers, and the naming of log files.
#include <string>

namespace rirorer::utils {

// Path of a new time-stamped log file "<folder>/<prefix>_<YYYYmmdd_HHMMSS>.log"
// (local time); creates the folder when missing. The file is not created.
std::string create_log_file(const std::string& folder_path, const std::string& file_name_prefix);

}  // namespace rirorer::utils
