#pragma once
// The frame of the driver programs that reference scripts run on pairs of
// files: `<program> A B [A B]...` prints one answer line a pair. The files
// are read as bytes, line ends as they are.
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace rirorer::testing {

inline std::string read_pair_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Status 2 with the usage line for a wrong number of arguments, 1 when a
// file can't be read or `answer` fails.
inline int run_pair_driver(int argc, char** argv,
                           const std::function<std::string(const std::string&, const std::string&)>& answer) {
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: " << argv[0] << " A B [A B]...\n";
    return 2;
  }
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      std::cout << answer(read_pair_file(argv[i]), read_pair_file(argv[i + 1])) << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace rirorer::testing
