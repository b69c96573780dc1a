#pragma once
// One project file as a chat model has seen it: its name, its text, the
// model's notes on it and whether the model judged it relevant. A plain
// record; the operations over lists of them are in file_context_utils.hpp.
#include <string>

namespace rirorer::utils {

struct FileContext {
  std::string file_name;
  std::string content;
  std::string ai_notes;
  bool is_relevant = false;
  bool operator==(const FileContext&) const = default;
};

}  // namespace rirorer::utils
