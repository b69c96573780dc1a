// A stand-in for the `docker` client with no engine behind it: it accepts
// only `docker exec <container> <command...>`, records every call, and runs
// the command on this machine as if it ran in the container.
//
//   FAKE_DOCKER_CONTAINER  the one container that "runs"; any other name is
//                          refused as docker refuses an unknown container
//   FAKE_DOCKER_WORKDIR    the container's default working folder
//   FAKE_DOCKER_LOG        each call's arguments after "docker" are appended
//                          here as one JSON array per line
//   FAKE_DOCKER_FAIL_ON    a command whose blank-joined text holds this text
//                          fails with status 1 without running
//   FAKE_DOCKER_HANG_ON    a command whose text holds this text never ends
//                          (until the caller kills the client)
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool holds(const std::string& text, const std::string& needle) {
  return !needle.empty() && text.find(needle) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string log = env_or_empty("FAKE_DOCKER_LOG"); !log.empty())
    std::ofstream(log, std::ios::app) << nlohmann::json(args).dump() << "\n";

  if (args.empty() || args[0] != "exec") {
    std::cerr << "fake docker: only `docker exec` is supported\n";
    return 2;
  }
  if (args.size() < 3) {
    std::cerr << "\"docker exec\" requires at least 2 arguments.\n";
    return 1;
  }
  if (args[1] != env_or_empty("FAKE_DOCKER_CONTAINER")) {
    std::cerr << "Error response from daemon: No such container: " << args[1] << "\n";
    return 1;
  }
  std::string text;
  for (std::size_t i = 2; i < args.size(); ++i) text += (i > 2 ? " " : "") + args[i];
  if (holds(text, env_or_empty("FAKE_DOCKER_FAIL_ON"))) {
    std::cerr << "fake docker: refused " << text << "\n";
    return 1;
  }
  if (holds(text, env_or_empty("FAKE_DOCKER_HANG_ON")))
    for (;;) pause();

  if (const std::string workdir = env_or_empty("FAKE_DOCKER_WORKDIR"); !workdir.empty() && chdir(workdir.c_str()) != 0) {
    std::cerr << "fake docker: cannot enter " << workdir << ": " << std::strerror(errno) << "\n";
    return 126;
  }
  // A container's programs speak English.
  setenv("LC_ALL", "C", 1);
  std::vector<char*> command;
  for (std::size_t i = 2; i < args.size(); ++i) command.push_back(argv[i + 1]);
  command.push_back(nullptr);
  execvp(command[0], command.data());
  std::cerr << "OCI runtime exec failed: exec failed: unable to start container process: exec: \"" << command[0]
            << "\": executable file not found in $PATH\n";
  return 127;
}
