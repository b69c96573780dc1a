// A stand-in for the `docker` client with no engine behind it. It records
// every call, answers the calls its scenario names, and runs
// `docker exec [-w folder] [-e NAME=VALUE] [-u user] <container> <command...>`
// on this machine as if it ran in the container. A `compose ... run ... --name <name> -v
// <repo>:<folder> ...` that the scenario does not answer "starts" a
// container of that name: an exec into it runs in the host folder that its
// mount maps the -w folder to, and `rm -f <name>` removes it.
//
//   FAKE_DOCKER_SCENARIO   a JSON file: a list of answers, each
//                          {"argv": [arguments after "docker"], "stdout": text,
//                           "stdout_hex": bytes in hex (for output that is
//                           not UTF-8), "stderr", "stderr_hex", "exit": code,
//                           "hang": true (never ends until killed),
//                           "ignore_term": true (a hanging call outlives
//                           SIGTERM), "follow": a file whose content, and
//                           what is appended to it later, is copied to
//                           standard output until killed, "start": argv of
//                           a program started first in the background, in a
//                           session of its own and orphaned at once,
//                           "shell": a command run first with /bin/sh and
//                           the client's standard streams, waited for,
//                           "tail": true (argv names the call's last
//                           arguments, for a call whose front the test does
//                           not know)}; the first answer whose argv equals
//                          the call's (or its tail) is given
//   FAKE_DOCKER_CALLS      each call is appended here as one JSON object per
//                          line: {"argv": [...], "cwd": folder, "pid": its id,
//                          "env": {...}}
//   FAKE_DOCKER_RECORD_ENV comma-separated names of the variables recorded in
//                          "env" (null for an unset one); "*" records the
//                          whole environment
//   FAKE_DOCKER_CONTAINER  the one container that "runs"; any other name is
//                          refused as docker refuses an unknown container
//   FAKE_DOCKER_WORKDIR    the container's default working folder (`exec -w`
//                          names another)
//   FAKE_DOCKER_LOG        each call's arguments after "docker" are appended
//                          here as one JSON array per line
//   FAKE_DOCKER_FAIL_ON    a command whose blank-joined text holds this text
//                          fails with status 1 without running
//   FAKE_DOCKER_HANG_ON    a command whose text holds this text never ends
//                          (until the caller kills the client)
//   FAKE_DOCKER_SIGNALS    a hanging or following call appends its process
//                          id here, one a line, when it receives SIGTERM
//   FAKE_DOCKER_CONTAINERS a folder holding one file per container that a
//                          compose run started: its mount, "<repo>\n<folder>"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stand_in_support.hpp"

namespace {

using fake_program::env_or_empty;
using fake_program::from_hex;

bool holds(const std::string& text, const std::string& needle) {
  return !needle.empty() && text.find(needle) != std::string::npos;
}

void record_call(const std::vector<std::string>& args) {
  const std::string path = env_or_empty("FAKE_DOCKER_CALLS");
  if (path.empty()) return;
  nlohmann::json call{{"argv", args},
                      {"cwd", std::filesystem::current_path().string()},
                      {"pid", ::getpid()},
                      {"env", nlohmann::json::object()}};
  const std::string recorded = env_or_empty("FAKE_DOCKER_RECORD_ENV");
  if (recorded == "*") call["env"] = fake_program::environment();
  std::stringstream names(recorded == "*" ? std::string() : recorded);
  for (std::string name; std::getline(names, name, ',');) {
    if (name.empty()) continue;
    const char* value = std::getenv(name.c_str());
    call["env"][name] = value ? nlohmann::json(value) : nlohmann::json(nullptr);
  }
  std::ofstream(path, std::ios::app) << call.dump() << "\n";
}

int g_signals_fd = -1;
char g_pid_line[32];
std::size_t g_pid_line_size = 0;
bool g_ignore_term = false;

void on_term(int) {
  if (g_signals_fd >= 0) (void)!::write(g_signals_fd, g_pid_line, g_pid_line_size);
  if (g_ignore_term) return;
  ::signal(SIGTERM, SIG_DFL);
  ::raise(SIGTERM);
}

// SIGTERM is recorded (and, with `ignore`, survived) from here on.
void watch_term(bool ignore) {
  const std::string path = env_or_empty("FAKE_DOCKER_SIGNALS");
  if (!path.empty()) g_signals_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const std::string line = std::to_string(::getpid()) + "\n";
  g_pid_line_size = line.copy(g_pid_line, sizeof g_pid_line);
  g_ignore_term = ignore;
  struct sigaction action {};
  action.sa_handler = on_term;
  ::sigaction(SIGTERM, &action, nullptr);
}

// Copies the file to standard output as it grows, until killed.
[[noreturn]] void follow_file(const std::string& path) {
  std::streamoff offset = 0;
  for (;;) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    std::string fresh((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!fresh.empty()) {
      std::cout << fresh << std::flush;
      offset += static_cast<std::streamoff>(fresh.size());
    }
    ::usleep(10000);
  }
}

// Starts `argv` as a grandchild whose parent has already ended, in a
// session of its own with its standard streams on /dev/null.
void start_detached(const std::vector<std::string>& argv) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
}

// The scenario's answer to the call, when it has one.
std::optional<int> answer_from_scenario(const std::vector<std::string>& args) {
  const std::string path = env_or_empty("FAKE_DOCKER_SCENARIO");
  if (path.empty()) return std::nullopt;
  const auto answers = nlohmann::json::parse(std::ifstream(path));
  for (const auto& answer : answers) {
    const auto wanted = answer.at("argv").get<std::vector<std::string>>();
    const bool tail = answer.value("tail", false) && wanted.size() <= args.size() &&
                      std::equal(wanted.rbegin(), wanted.rend(), args.rbegin());
    if (wanted != args && !tail) continue;
    if (answer.contains("start")) start_detached(answer["start"].get<std::vector<std::string>>());
    if (answer.contains("shell") && std::system(answer["shell"].get<std::string>().c_str()) != 0) return 125;
    const bool waits = answer.value("hang", false) || answer.contains("follow");
    if (waits) watch_term(answer.value("ignore_term", false));
    std::cout << (answer.contains("stdout_hex") ? from_hex(answer["stdout_hex"]) : answer.value("stdout", ""))
              << std::flush;
    std::cerr << (answer.contains("stderr_hex") ? from_hex(answer["stderr_hex"]) : answer.value("stderr", ""))
              << std::flush;
    if (answer.contains("follow")) follow_file(answer["follow"]);
    if (answer.value("hang", false))
      for (;;) pause();
    return answer.value("exit", 0);
  }
  return std::nullopt;
}

// The file of a container a compose run started, or "" without the folder.
std::string container_file(const std::string& name) {
  const std::string folder = env_or_empty("FAKE_DOCKER_CONTAINERS");
  return folder.empty() || name.empty() ? std::string() : folder + "/" + name;
}

// `compose ... run ... --name <name> [-v repo:folder] ...`: the container
// is remembered with its mount.
std::optional<int> start_compose_run(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "compose" || std::find(args.begin(), args.end(), "run") == args.end())
    return std::nullopt;
  std::string name;
  std::string mount;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--name") name = args[i + 1];
    if (args[i] == "-v") mount = args[i + 1];
  }
  const std::string file = container_file(name);
  if (file.empty()) return std::nullopt;
  const auto colon = mount.find(':');
  std::ofstream(file) << (colon == std::string::npos ? "" : mount.substr(0, colon)) << "\n"
                      << (colon == std::string::npos ? "" : mount.substr(colon + 1)) << "\n";
  std::cout << name << "\n";
  return 0;
}

// `rm -f <name>` of a container a compose run started.
std::optional<int> remove_started(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "rm" || args[1] != "-f") return std::nullopt;
  const std::string file = container_file(args[2]);
  if (file.empty()) return std::nullopt;
  if (!std::filesystem::remove(file)) {
    std::cerr << "Error response from daemon: No such container: " << args[2] << "\n";
    return 1;
  }
  std::cout << args[2] << "\n";
  return 0;
}

// The host folder of `folder` inside a started container, or nothing when
// `container` was not started by a compose run.
std::optional<std::string> host_folder(const std::string& container, const std::string& folder) {
  const std::string file = container_file(container);
  if (file.empty() || !std::filesystem::exists(file)) return std::nullopt;
  std::ifstream in(file);
  std::string repo;
  std::string mounted;
  std::getline(in, repo);
  std::getline(in, mounted);
  if (!mounted.empty() && folder.rfind(mounted, 0) == 0) return repo + folder.substr(mounted.size());
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string log = env_or_empty("FAKE_DOCKER_LOG"); !log.empty())
    std::ofstream(log, std::ios::app) << nlohmann::json(args).dump() << "\n";
  record_call(args);
  if (auto status = answer_from_scenario(args)) return *status;
  if (auto status = start_compose_run(args)) return *status;
  if (auto status = remove_started(args)) return *status;

  if (args.empty() || args[0] != "exec") {
    std::cerr << "fake docker: no answer for this call in the scenario\n";
    return 2;
  }
  // docker exec [-w folder] [-e NAME=VALUE] [-u user] <container> <command...>
  std::size_t at = 1;
  std::string workdir = env_or_empty("FAKE_DOCKER_WORKDIR");
  while (args.size() > at + 1 && (args[at] == "-w" || args[at] == "-e" || args[at] == "-u")) {
    if (args[at] == "-w") workdir = args[at + 1];
    // The command's own variable; every user is this machine's.
    if (args[at] == "-e") ::putenv(argv[at + 2]);
    at += 2;
  }
  if (args.size() < at + 2) {
    std::cerr << "\"docker exec\" requires at least 2 arguments.\n";
    return 1;
  }
  if (const auto mapped = host_folder(args[at], workdir)) {
    workdir = *mapped;
  } else if (args[at] != env_or_empty("FAKE_DOCKER_CONTAINER")) {
    std::cerr << "Error response from daemon: No such container: " << args[at] << "\n";
    return 1;
  }
  std::string text;
  for (std::size_t i = at + 1; i < args.size(); ++i) text += (i > at + 1 ? " " : "") + args[i];
  if (holds(text, env_or_empty("FAKE_DOCKER_FAIL_ON"))) {
    std::cerr << "fake docker: refused " << text << "\n";
    return 1;
  }
  if (holds(text, env_or_empty("FAKE_DOCKER_HANG_ON")))
    for (;;) pause();

  if (!workdir.empty() && chdir(workdir.c_str()) != 0) {
    std::cerr << "fake docker: cannot enter " << workdir << ": " << std::strerror(errno) << "\n";
    return 126;
  }
  // A container's programs speak English.
  setenv("LC_ALL", "C", 1);
  std::vector<char*> command;
  for (std::size_t i = at + 1; i < args.size(); ++i) command.push_back(argv[i + 1]);
  command.push_back(nullptr);
  execvp(command[0], command.data());
  std::cerr << "OCI runtime exec failed: exec failed: unable to start container process: exec: \"" << command[0]
            << "\": executable file not found in $PATH\n";
  return 127;
}
