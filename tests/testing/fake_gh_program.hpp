#pragma once
// Drives the stand-in `gh` (tests/programs/fake_gh.cpp): writes its
// scenario, puts it first on PATH, and reads back the calls it answered.
//
//   testing::FakeGhProgram gh(FAKE_GH_DIR);
//   gh.set_scenario({{"rules", {{{"args", {"api", "user", "--jq", ".login"}}, {"stdout", "me\n"}}}}});
//   auto active = gh.activate();   // this process's PATH and scenario, while alive
//   ... run the gh backend ...
//   gh.calls()                     // the arguments of each call, in order
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class FakeGhProgram {
 public:
  using Json = nlohmann::ordered_json;
  explicit FakeGhProgram(std::string program_dir);

  void set_scenario(const Json& scenario) const;
  // FAKE_GH_SCENARIO, FAKE_GH_RECORD and PATH with the fake first (on top of `path`).
  std::map<std::string, std::string> env(const std::string& path = "/usr/bin:/bin") const;
  // Sets env() in this process until the returned object goes away.
  std::shared_ptr<void> activate() const;
  // The arguments (after the program name) of every call so far.
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string program_dir_;
  TempDir dir_;
};

}  // namespace rirorer::testing
