#pragma once
// The worker's two command-line applications over the same command
// operations:
//   - the public application (`rirorer`): one command, task-run-self-hosted;
//     started without arguments it prints its help and runs nothing;
//   - the full application (`rirorer-full`): task-run, task-run-self-hosted
//     and task-run-with-mock-task.
//
//   int main(int argc, char** argv) { return rirorer::cli::public_cli_main(argc, argv); }
//
// Parsing comes first and whole: the command name, every option converted,
// required options present, the suite id and the platform tokens neither
// empty nor blank (a usage error naming the option), choices among their
// exact words, must-exist paths on disk. Only then is the operation called,
// so a usage error (exit status 2, with the usage on standard error) creates
// nothing. `--help` lists each command with a one-line summary. An error
// raised by the operation is printed on standard error as "<kind>: <message>"
// (secrets masked) and ends the program with status 1. Tokens given on the
// command line are registered as secrets before the operation runs, so no
// log line shows them.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/commands.hpp"

namespace rirorer::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_OPERATION_ERROR = 1;
inline constexpr int EXIT_USAGE_ERROR = 2;

inline constexpr const char* PUBLIC_APPLICATION_HELP = "quorvelta RiroRer self-hosted agent.";

// What each command runs once its command line has been parsed.
struct CommandOperations {
  std::function<void(const TaskRunOptions&)> task_run;
  std::function<void(const TaskRunSelfHostedOptions&)> task_run_self_hosted;
  std::function<void(const TaskRunWithMockTaskOptions&)> task_run_with_mock_task;
};

// task_run, task_run_self_hosted and task_run_with_mock_task of commands.hpp.
CommandOperations default_operations();

// Parses `args` (args[0] is the program's name), runs the command's
// operation and returns the exit status. Help and usage go to `out` and
// `err`; an error of the operation is printed on `err`.
int run_public_application(const std::vector<std::string>& args, const CommandOperations& operations,
                           std::ostream& out, std::ostream& err);
int run_full_application(const std::vector<std::string>& args, const CommandOperations& operations,
                         std::ostream& out, std::ostream& err);

// The bodies of the two programs' main(): the program made non-dumpable
// first (process::make_non_dumpable: no other process of its user reads its
// memory or environment), then the process registry (signal handling), then
// the application over the process's arguments with the
// default operations. A stop request of a signal ends the program with
// status 0 once the run has sent its report.
int public_cli_main(int argc, char** argv);
int full_cli_main(int argc, char** argv);

}  // namespace rirorer::cli
