#pragma once
// A home folder of the operator's for one test: HOME points at a fresh
// folder, the XDG and GIT_CONFIG_GLOBAL variables are unset, and the
// machine's system configuration is left out, so that git reads only what
// the test writes there. Main thread only, like ScopedEnv.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class OperatorHome {
 public:
  std::string at(const std::string& relative) const { return home_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << text;
  }
  void append(const std::string& relative, const std::string& text) const {
    std::ofstream(at(relative), std::ios::binary | std::ios::app) << text;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir dir_;
  std::string home_ = std::filesystem::weakly_canonical(dir_.path()).string();
  ScopedEnv home_variable_{"HOME", home_.c_str()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", nullptr};
  ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
};

}  // namespace rirorer::testing
