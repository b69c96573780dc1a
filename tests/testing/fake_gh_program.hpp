#pragma once
// Drives the stand-in `gh` (tests/programs/fake_gh.cpp): writes its
// scenario, puts it first on PATH, and reads back the calls it answered.
//
//   testing::FakeGhProgram gh(testing::fake_program_dir("fake_gh"));
//   gh.set_scenario({{"rules", {{{"args", {"api", "user", "--jq", ".login"}}, {"stdout", "me\n"}}}}});
//   auto active = gh.activate();   // this process's PATH and scenario, while alive
//   ... run the gh backend ...
//   gh.calls()                     // the arguments of each call, in order
#include <string>

#include "testing/fake_program.hpp"

namespace rirorer::testing {

class FakeGhProgram : public FakeProgram {
 public:
  // FAKE_GH_SCENARIO and FAKE_GH_RECORD.
  explicit FakeGhProgram(std::string program_dir) : FakeProgram(std::move(program_dir), "FAKE_GH") {}
};

}  // namespace rirorer::testing
