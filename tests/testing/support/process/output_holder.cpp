#include "testing/support/process/output_holder.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "support/process/errors.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::testing {

namespace {

// Long enough never to end by itself within a test.
constexpr const char* kHolderSeconds = "9982";

// Its name and arguments tell it from a later process given the same id.
bool holder_runs(pid_t pid) {
  const auto info = process::process_info(pid);
  return info && info->state != 'Z' && info->name == "sleep" && info->cmdline.size() == 2 &&
         info->cmdline[1] == kHolderSeconds;
}

}  // namespace

std::string OutputHolder::shell_command() const {
  // Without job control the background job leads no group and stays in the
  // shell's, so setsid makes the new session in the same process, and $! is
  // the sleep's own id either way.
  const std::string sleep = std::string(clears_environment_ ? "env -i sleep " : "sleep ") + kHolderSeconds;
  const std::string started =
      kind_ == Kind::HoldsOutput ? "setsid " + sleep : sleep + " </dev/null >/dev/null 2>&1";
  // $! names the forked shell before it has become the sleep; the command
  // returns only once it has (or has ended, a zombie or gone), so that
  // running() never looks in that window and finds no holder. read is a
  // builtin: the wait forks nothing.
  return started +
         " & h=$!; while read -r _ c s _ </proc/$h/stat && [ \"$c\" != '(sleep)' ] && [ \"$s\" != Z ]; do :; done "
         "2>/dev/null; echo $h >> '" +
         (dir_.path() / "holder.pids").string() + "'";
}

std::vector<pid_t> OutputHolder::pids() const {
  std::vector<pid_t> ids;
  std::ifstream in(dir_.path() / "holder.pids");
  for (long id = 0; in >> id;)
    if (id > 0) ids.push_back(static_cast<pid_t>(id));
  return ids;
}

bool OutputHolder::running() const {
  const std::vector<pid_t> ids = pids();
  return !ids.empty() && holder_runs(ids.back());
}

bool OutputHolder::ends_within(std::chrono::milliseconds bound) const {
  const std::vector<pid_t> ids = pids();
  if (ids.empty() || !holder_runs(ids.back())) return true;
  try {
    const process::ProcessHandle holder = process::ProcessHandle::open(ids.back());
    // The id opened may be a later process's.
    return !holder_runs(ids.back()) || holder.wait(bound);
  } catch (const process::NoSuchProcessError&) {
    return true;
  }
}

void OutputHolder::kill() const {
  for (pid_t id : pids())
    if (holder_runs(id)) ::kill(id, SIGKILL);
}

}  // namespace rirorer::testing
