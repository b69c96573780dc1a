#pragma once
// A process that a program leaves behind, `sleep` started from the
// program's shell, of one of two kinds:
//   Kind::HoldsOutput   in a session of its own with the program's standard
//                       output and error: left holding the output of a
//                       program that has ended, which no kill of the
//                       program's group reaches and which is no descendant
//                       of anyone once the program has gone;
//   Kind::InGroup       in the program's process group, holding none of its
//                       output: a helper that a kill of the group ends and a
//                       kill of the program alone leaves, unseen by any wait
//                       for the program's output.
// It writes its process id into a file of its own; every one started from
// the command (a program run again starts another) is killed when the
// holder goes, so that a wait it keeps going ends and a test fails rather
// than hangs.
//
//   testing::OutputHolder holder;
//   spawn({"bash", "-c", holder.shell_command() + "; echo done"});
//   ... the program has exited; its output is still open ...
//   EXPECT_TRUE(holder.running());
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class OutputHolder {
 public:
  enum class Kind { HoldsOutput, InGroup };

  // With `clears_environment` it starts with an empty environment, so that
  // no process marker of whoever started it (a run's, which ends what holds
  // it) reaches it.
  explicit OutputHolder(Kind kind = Kind::HoldsOutput, bool clears_environment = false)
      : kind_(kind), clears_environment_(clears_environment) {}
  ~OutputHolder() { kill(); }
  OutputHolder(const OutputHolder&) = delete;
  OutputHolder& operator=(const OutputHolder&) = delete;

  // A command of a shell without job control (sh -c, bash -c) that starts
  // one in the background with the shell's standard streams and returns once
  // it runs (or has ended) and its id is written.
  std::string shell_command() const;
  // The ids of those started, in order.
  std::vector<pid_t> pids() const;
  // Whether the last one started still runs.
  bool running() const;
  // Whether the last one started has ended, or ends within the bound: a
  // kill of its group returns before it has died.
  bool ends_within(std::chrono::milliseconds bound) const;
  // Ends every one still running (SIGKILL).
  void kill() const;

 private:
  Kind kind_;
  bool clears_environment_;
  TempDir dir_;
};

}  // namespace rirorer::testing
