#pragma once
// The program every benchmark is:
//   <name> <input.json> <results.json> <timings.json> [runs]   (runs: 5)
// around rows(input, runs, results, timings), which fills the two objects;
// the results are what the Python reference must give too, the timings are
// compared only by eye. Fewer arguments print the usage with status 2; an
// error is printed as "<name>: <message>" with status 1.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "support/core/json_value.hpp"

namespace rirorer::bench {

inline core::Json read_json(const std::string& path) { return core::Json::parse(std::ifstream(path)); }
inline void write_json(const std::string& path, const core::Json& value) {
  std::ofstream(path) << value.dump() << "\n";
}

template <class Body>
int guarded_main(const char* name, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    return 1;
  }
}

// The benchmark's run once its arguments are known to be there.
template <class Rows>
int run_rows(int argc, char** argv, Rows rows) {
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  core::Json results = core::Json::object();
  core::Json timings = core::Json::object();
  rows(read_json(argv[1]), runs, results, timings);
  write_json(argv[2], results);
  write_json(argv[3], timings);
  return 0;
}

template <class Rows>
int run_bench_program(const char* name, int argc, char** argv, Rows rows) {
  if (argc < 4) {
    std::cerr << "usage: " << name << " <input.json> <results.json> <timings.json> [runs]\n";
    return 2;
  }
  return guarded_main(name, [&] { return run_rows(argc, argv, rows); });
}

}  // namespace rirorer::bench
