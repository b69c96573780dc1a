#pragma once
// Drives the stand-in agent program (tests/programs/fake_claude.cpp): writes
// its scenario, names it in the environment the agent is given, and reads
// back what the program saw.
//
//   testing::FakeAgentProgram fake(testing::fake_program_dir("fake_claude"));
//   fake.set_scenario({{"steps", {{{"emit", result}}}}});
//   options.env = fake.env();          // the fake first on PATH
//   ... run the agent ...
//   fake.record()["argv"]
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class FakeAgentProgram {
 public:
  using Json = core::Json;
  explicit FakeAgentProgram(std::string program_dir);

  void set_scenario(const Json& scenario) const;
  // FAKE_CLAUDE_SCENARIO, FAKE_CLAUDE_RECORD and PATH with the fake first.
  std::map<std::string, std::string> env() const;
  // What the program saw; an empty object before it started.
  Json record() const;
  // The argument that follows `flag` on the program's command line; nothing
  // when the flag was not given.
  std::optional<std::string> argument_after(const std::string& flag) const;
  // The responses to the scenario's "request" steps, in order.
  std::vector<Json> answers() const;

  // Scenario steps: the agent asks whether it may use `tool` with `input`,
  // and the pre-tool-use hook `callback` ("hook_1", ...) is called.
  static Json permission_request(const std::string& tool, Json input);
  static Json hook_request(const std::string& callback, const std::string& tool, Json input);
  // The agent calls `tool` of the in-process server `server` (JSON-RPC id
  // `id`); without `await` it goes on at once, as while a tool runs, and a
  // later await_answers() step waits for every answer still due.
  static Json tool_call_request(const std::string& server, int id, const std::string& tool, Json arguments,
                                bool await = true);
  static Json await_answers();
  const TempDir& dir() const { return dir_; }

 private:
  std::string program_dir_;
  TempDir dir_;
};

}  // namespace rirorer::testing
