#pragma once
// Drives the fake `docker` program (tests/programs/fake_docker.cpp) for one
// test: puts its folder first on PATH, gives it the answers the test names,
// and reads back every call it received. Use on the test's main thread.
//
//   FakeDockerScenario docker(testing::fake_program_dir("fake_docker"), {"DOCKER_HOST"});
//   docker.answer({"ps", "-q"}, {.out = "abc\n"});
//   ... run the code under test ...
//   EXPECT_EQ(docker.calls().at(0).cwd, workdir);
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

struct DockerAnswer {
  std::string out;  // standard output; any bytes
  std::string err;  // standard error; any bytes
  int exit = 0;
  bool hang = false;  // prints, then never ends until killed
  bool ignore_term = false;  // a hanging call survives SIGTERM
  // A file copied to standard output as it grows (after `out`), until killed.
  std::string follow;
  // A program (and its arguments) started in the background, in a session
  // of its own and no child of the caller, before the answer is given: what
  // "compose up -d" leaves running.
  std::vector<std::string> start;
  // A command run with /bin/sh and the client's standard streams before the
  // answer is given, and waited for: what it starts in the background may
  // hold the client's output after the client has ended.
  std::string shell;
  // The answer's argv is the call's tail: for a call whose front (a compose
  // file's path, an env file) the test does not know.
  bool tail = false;
};

struct DockerCall {
  std::vector<std::string> argv;  // the arguments after "docker"
  std::string cwd;
  pid_t pid = 0;
  std::map<std::string, std::optional<std::string>> env;  // the recorded variables
};

class FakeDockerScenario {
 public:
  // `recorded_env`: the variables each call records (null when unset); {"*"}:
  // the whole environment.
  explicit FakeDockerScenario(const std::string& fake_docker_dir, const std::vector<std::string>& recorded_env = {});
  ~FakeDockerScenario();
  FakeDockerScenario(const FakeDockerScenario&) = delete;
  FakeDockerScenario& operator=(const FakeDockerScenario&) = delete;

  // The answer to a call whose arguments after "docker" are `argv`; a call
  // without one fails as docker does for an unknown command.
  void answer(const std::vector<std::string>& argv, const DockerAnswer& answer);
  std::vector<DockerCall> calls() const;
  // The variables that point the program at this scenario (PATH aside), for
  // a child started with an environment of its own.
  std::map<std::string, std::string> env() const;
  // The process ids of the hanging or following calls that got SIGTERM, in order.
  std::vector<pid_t> terminated() const;

 private:
  TempDir temp_;
  std::vector<std::string> answers_;  // one JSON object each
  std::map<std::string, std::string> variables_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace rirorer::testing
