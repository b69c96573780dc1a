// A stand-in for the `devcontainer` tool: it records every call and plays
// the answer its scenario gives for the call's subcommand; `exec ... --
// <command...>` without an answer runs the command on this machine in the
// --workspace-folder, as if it ran in the container.
//
//   FAKE_DEVCONTAINER_SCENARIO  a JSON object from a subcommand ("build",
//                               "up", "exec", "--version") to its answer:
//     "lines":       output, in order, each {"text": text or "hex": bytes,
//                    "end": what ends it (default "\n"), "pause": seconds
//                    before it}
//     "ignore_term": SIGTERM is ignored (by a grandchild too)
//     "grandchild":  a `sleep` started first in the same process group,
//                    its output on /dev/null; its pid is recorded
//     "silent":      after the lines, nothing more until a signal ends it
//     "exit":        the exit status (default 0); "signal": ended by that
//                    signal instead
//   An answer under "<subcommand> <--workspace-folder>" ("build /w/repos/api")
//   is taken for that folder before the subcommand's own.
//   A subcommand without an answer: "--version" prints 0.89.0, "exec" runs
//   its command, any other exits 0 without output.
//   FAKE_DEVCONTAINER_RECORD    each call appends one JSON line once it is set
//                               up: {"program", "argv" (after the program),
//                               "cwd", "pid", "pgid", "grandchild" (pid or
//                               null), "env" (the whole environment)}
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "stand_in_support.hpp"

namespace {

using Json = nlohmann::json;
using fake_program::env_or_empty;
using fake_program::from_hex;

Json answer_for(const std::vector<std::string>& args) {
  const std::string path = env_or_empty("FAKE_DEVCONTAINER_SCENARIO");
  if (path.empty() || args.empty()) return nullptr;
  std::ifstream in(path);
  if (!in) return nullptr;
  const Json scenario = Json::parse(in);
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "--workspace-folder" && scenario.contains(args[0] + " " + args[i + 1]))
      return scenario[args[0] + " " + args[i + 1]];
  return scenario.contains(args[0]) ? scenario[args[0]] : Json(nullptr);
}

void record(const std::string& program, const std::vector<std::string>& args, pid_t grandchild) {
  fake_program::record("FAKE_DEVCONTAINER_RECORD",
                       {{"program", program},
                        {"argv", args},
                        {"pid", ::getpid()},
                        {"pgid", ::getpgrp()},
                        {"grandchild", grandchild > 0 ? Json(grandchild) : Json(nullptr)},
                        {"env", fake_program::environment()}});
}

pid_t start_grandchild() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void play_lines(const Json& lines) {
  for (const auto& line : lines) {
    if (line.contains("pause"))
      std::this_thread::sleep_for(std::chrono::duration<double>(line["pause"].get<double>()));
    const std::string text = line.contains("hex") ? from_hex(line["hex"]) : line.value("text", "");
    std::cout << text << line.value("end", "\n") << std::flush;
  }
}

// `exec ... -- <command...>` in the --workspace-folder.
int run_exec(char** argv, int argc, const std::vector<std::string>& args) {
  std::string workspace;
  std::size_t command_at = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--workspace-folder" && i + 1 < args.size()) workspace = args[i + 1];
    if (args[i] == "--") {
      command_at = i + 1;
      break;
    }
  }
  if (command_at >= args.size()) {
    std::cerr << "fake devcontainer: exec without a command\n";
    return 2;
  }
  if (!workspace.empty() && ::chdir(workspace.c_str()) != 0) {
    std::cerr << "fake devcontainer: cannot enter " << workspace << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::vector<char*> command(argv + 1 + command_at, argv + argc);
  command.push_back(nullptr);
  ::execvp(command[0], command.data());
  std::cerr << "fake devcontainer: cannot run " << command[0] << "\n";
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  const Json answer = answer_for(args);
  if (answer.is_object() && answer.value("ignore_term", false)) ::signal(SIGTERM, SIG_IGN);
  const pid_t grandchild = answer.is_object() && answer.value("grandchild", false) ? start_grandchild() : -1;
  record(program, args, grandchild);

  if (!answer.is_object()) {
    if (!args.empty() && args[0] == "--version") {
      std::cout << "0.89.0\n";
      return 0;
    }
    if (!args.empty() && args[0] == "exec") return run_exec(argv, argc, args);
    return 0;
  }
  play_lines(answer.value("lines", Json::array()));
  if (answer.value("silent", false))
    for (;;) ::pause();
  if (answer.contains("signal")) {
    const int sig = answer["signal"].get<int>();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return answer.value("exit", 0);
}
