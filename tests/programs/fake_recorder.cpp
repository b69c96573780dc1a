// A stand-in for small outside programs that only need to be called right
// (`npx`, `setfacl`, `chown`, the text editors), or watched on their way to
// the real one (`git`): one program under several names, which records every call and
// answers from its scenario by the name it was called by.
//
//   FAKE_RECORDER_SCENARIO  a JSON object from a program name to its answer:
//                           {"stdout": text, "stderr": text, "exit": status
//                            (default 0), "hang": true (never ends until
//                            killed), "deaf_child": true (first starts a
//                            child that ignores SIGTERM, holds none of the
//                            output and waits until killed: a tree that
//                            takes its full grace to end), "exec": a
//                            program run in its place with the same
//                            arguments}; a name without an answer exits 0
//                            without output
//   FAKE_RECORDER_RECORD    each call appends one JSON line: {"program": the
//                           name it was called by, "argv" (after the name),
//                           "cwd", "env" (the whole environment)}; a deaf
//                           child first appends {"deaf_child": its id}, once
//                           it ignores SIGTERM
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stand_in_support.hpp"

namespace {

// Replaces this process with `program` and the arguments it was called with;
// returns only when that fails.
int run_in_place(const std::string& program, char** argv) {
  argv[0] = const_cast<char*>(program.c_str());
  ::execv(program.c_str(), argv);
  std::cerr << "fake_recorder: cannot run " << program << ": " << std::strerror(errno) << "\n";
  return 127;
}

// A child that only SIGKILL ends, with its standard streams on /dev/null so
// that no reader waits for it. Returns once the child ignores SIGTERM and has
// recorded its id, so that a signal sent after the caller's own record always
// meets a deaf child.
void start_deaf_child() {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(126);
  if (::fork() != 0) {
    ::close(ready[1]);
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return;
  }
  ::close(ready[0]);
  ::signal(SIGTERM, SIG_IGN);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  fake_program::record("FAKE_RECORDER_RECORD", {{"deaf_child", ::getpid()}});
  ::close(ready[1]);
  for (;;) ::pause();
}

// The scenario's answer for `program`, or null.
nlohmann::json answer_for(const std::string& program) {
  const std::string path = fake_program::env_or_empty("FAKE_RECORDER_SCENARIO");
  std::ifstream in(path);
  if (path.empty() || !in) return nullptr;
  const auto scenario = nlohmann::json::parse(in);
  return scenario.contains(program) ? scenario[program] : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  const nlohmann::json answer = answer_for(program);
  // Before the record, so that a test that waits for the record finds the child.
  if (answer.is_object() && answer.value("deaf_child", false)) start_deaf_child();
  fake_program::record("FAKE_RECORDER_RECORD",
                       {{"program", program}, {"argv", args}, {"env", fake_program::environment()}});
  if (!answer.is_object()) return 0;
  if (answer.contains("exec")) return run_in_place(answer["exec"].get<std::string>(), argv);
  std::cout << answer.value("stdout", "") << std::flush;
  std::cerr << answer.value("stderr", "") << std::flush;
  if (answer.value("hang", false))
    for (;;) ::pause();
  return answer.value("exit", 0);
}
