#pragma once
// One line declares a file's logger (the name it logs under), looked up once
// and then kept:
//
//   constexpr logging::FileLogger<"rirorer.services.git.github_api_service"> github_api_service_logger{};
//   ...
//   github_api_service_logger().info("Created label {}", name);
//
// The variable is named after its file: a library compiles its files in
// batches, where the file-local names of neighbouring files meet. Files that
// declare the same logger name share the one logger object. In a header
// shared by several source files, declare it `inline constexpr`.
#include <cstddef>
#include <string_view>

#include "support/logging/logging.hpp"

namespace rirorer::logging {

// A logger's dotted name as a template argument (a string literal).
template <std::size_t N>
struct LoggerName {
  char text[N]{};
  consteval LoggerName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <LoggerName Name>
struct FileLogger {
  Logger& operator()() const {
    static Logger& log = get_logger(Name.view());
    return log;
  }
};

}  // namespace rirorer::logging
