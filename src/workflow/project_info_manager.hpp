#pragma once
// A customer project's description (data::ProjectInfo) kept in a JSON file,
// "project_info.json" in a run's tool folder:
//
//   {
//       "name": "shop",
//       ...
//       "process_ports": [
//           3000,
//           5432
//       ],
//       "features": [],
//       "issues": []
//   }
//
// Eight members in that fixed order, four spaces per level, ASCII only
// (everything else as \uXXXX), no line break at the end. "connection_string"
// is written but never read back.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/project_info.hpp"

namespace rirorer::workflow {

// The questions about a project, numbered from 1.
enum class AnswerKeys {
  NAME = 1,
  DESCRIPTION = 2,
  DATABASE = 3,
  CHANGE_ENTRY_POINT = 4,
  ENTRY_POINT = 5,
  ENTRY_POINT_QUESTION = 6,
  CONNECTION_STRING = 7,
};

// Database kinds that need a connection string.
inline constexpr std::array<std::string_view, 2> REQUIRE_CONNECTION_STRING = {"SQL Database", "MongoDB"};

// A sample project: its name and description, and the description followed
// by sample test errors and a fix plan.
extern const std::string MOCK_NAME;
extern const std::string MOCK_DESCRIPTION;
extern const std::string MOCK_DESCRIPTION_WITH_A_FIX_PLAN;

class ProjectInfoManager {
 public:
  explicit ProjectInfoManager(std::string file_path) : file_path(std::move(file_path)) {}

  std::string file_path;

  // Nothing (with a debug line) when nothing exists at the path. A missing
  // key takes its default (a placeholder text for each text field, empty
  // lists); a null value the field's empty value; the connection string
  // always stays empty. A file
  // that cannot be read, is not JSON, holds no object at the top or a value
  // of the wrong type raises.
  std::optional<data::ProjectInfo> load_project_info() const;
  // Writes the record (creating the folder part of the path), replacing the
  // file, then prints a line naming the path on standard output.
  void save_project_info(const data::ProjectInfo& project_info) const;
  // Saves and returns the sample record with `app_address` as entry point.
  data::ProjectInfo ask_project_info(const std::string& app_address) const;
};

}  // namespace rirorer::workflow
