#pragma once
// What the drivers of the stand-in programs of tests/programs/ share: a
// folder with the scenario the program answers from and the record it
// appends one JSON line per run to, named to the program by
// <PREFIX>_SCENARIO and <PREFIX>_RECORD, and PATH with the program's folder
// first.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class FakeProgram {
 public:
  using Json = core::Json;
  // The program lives in `program_dir` and reads `variable_prefix`_SCENARIO
  // and `variable_prefix`_RECORD.
  FakeProgram(std::string program_dir, std::string variable_prefix);

  void set_scenario(const Json& scenario) const;
  // The two variables and PATH with the fake first (on top of `path`).
  std::map<std::string, std::string> env(const std::string& path = "/usr/bin:/bin") const;
  // Sets env() in this process until the returned object goes away.
  std::shared_ptr<void> activate() const;
  // The record line of every run so far, in order.
  std::vector<Json> records() const;
  // The "argv" of every record: the arguments after the program name.
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string program_dir_;
  std::string variable_prefix_;
  TempDir dir_;
};

}  // namespace rirorer::testing
