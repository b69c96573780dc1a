// A stand-in for small outside programs that only need to be called right
// (`npx`, `setfacl`, `chown`, the text editors), or watched on their way to
// the real one (`git`): one program under several names, which records every call and
// answers from its scenario by the name it was called by.
//
//   FAKE_RECORDER_SCENARIO  a JSON object from a program name to its answer:
//                           {"stdout": text, "stderr": text, "exit": status
//                            (default 0), "hang": true (never ends until
//                            killed), "exec": a program run in its place
//                            with the same arguments, "stubborn_child": true
//                            (first starts a child that ignores SIGTERM and
//                            holds none of the streams, so that only SIGKILL
//                            ends it)}; a name without an answer exits 0
//                           without output
//   FAKE_RECORDER_RECORD    each call appends one JSON line: {"program": the
//                           name it was called by, "argv" (after the name),
//                           "cwd", "env" (the whole environment)}; a stubborn
//                           child appends {"stubborn_child": its id} once it
//                           ignores SIGTERM
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

// Starts the child of "stubborn_child", which lives until SIGKILL.
void start_stubborn_child() {
  if (::fork() != 0) return;
  ::signal(SIGTERM, SIG_IGN);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  fake_program::record("FAKE_RECORDER_RECORD", {{"stubborn_child", ::getpid()}});
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  using fake_program::env_or_empty;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  fake_program::record("FAKE_RECORDER_RECORD",
                       {{"program", program}, {"argv", args}, {"env", fake_program::environment()}});
  const std::string path = env_or_empty("FAKE_RECORDER_SCENARIO");
  std::ifstream in(path);
  if (path.empty() || !in) return 0;
  const auto scenario = nlohmann::json::parse(in);
  if (!scenario.contains(program)) return 0;
  const auto& answer = scenario[program];
  if (answer.contains("exec")) return run_in_place(answer["exec"].get<std::string>(), argv);
  if (answer.value("stubborn_child", false)) start_stubborn_child();
  std::cout << answer.value("stdout", "") << std::flush;
  std::cerr << answer.value("stderr", "") << std::flush;
  if (answer.value("hang", false))
    for (;;) ::pause();
  return answer.value("exit", 0);
}
