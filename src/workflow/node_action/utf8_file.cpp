#include "workflow/node_action/utf8_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::workflow::node_action {

std::string read_utf8_file(const std::filesystem::path& path) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) throw core::IsADirectoryError("Is a directory: " + core::py_repr(path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::OSError("Cannot read " + core::py_repr(path.string()));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw core::OSError("Cannot read " + core::py_repr(path.string()));
  if (!core::is_valid_utf8(text)) throw core::DecodeError("'utf-8' codec can't decode " + core::py_repr(path.string()));
  return text;
}

}  // namespace rirorer::workflow::node_action
