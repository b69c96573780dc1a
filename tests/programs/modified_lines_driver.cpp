// Prints the modified lines of pairs of files, one list a pair, as
// [1, 2, 3]: modified_lines_driver OLD NEW [OLD NEW]...
// The files are read as bytes, line ends as they are.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "helper/function_handler/function_extractor.hpp"

namespace {

std::string read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: modified_lines_driver OLD NEW [OLD NEW]...\n";
    return 2;
  }
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const auto lines = rirorer::helper::function_handler::get_modified_lines(read_bytes(argv[i]),
                                                                               read_bytes(argv[i + 1]));
      std::string out = "[";
      for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? ", " : "") + std::to_string(lines[k]);
      std::cout << out << "]\n";
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
