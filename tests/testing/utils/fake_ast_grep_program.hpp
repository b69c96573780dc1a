#pragma once
// Drives the stand-in `ast-grep` (tests/programs/fake_ast_grep.cpp): writes
// its scenario, puts it first on PATH, and reads back the command lines it
// was run with.
//
//   testing::FakeAstGrepProgram ast_grep(testing::fake_program_dir("fake_ast_grep"));
//   ast_grep.set_scenario({{"rules", {{{"lang", "go"}, {"stdout", "[{}]"}}}}});
//   auto active = ast_grep.activate();   // PATH and scenario of this process, while alive
//   ... search ...
//   ast_grep.calls()                     // the arguments of each run, in order
#include <string>

#include "testing/fake_program.hpp"

namespace rirorer::testing {

class FakeAstGrepProgram : public FakeProgram {
 public:
  // FAKE_AST_GREP_SCENARIO and FAKE_AST_GREP_RECORD.
  explicit FakeAstGrepProgram(const std::string& program_dir)
      : FakeProgram(program_dir, "FAKE_AST_GREP"), program_(program_dir + "/ast-grep") {}
  // The path of the stand-in program.
  const std::string& program() const { return program_; }

 private:
  std::string program_;
};

}  // namespace rirorer::testing
