#pragma once
// The exit request of a signal, in one place: what it is (ExitRequest), how
// a thread leaves on it (leave_if_exit_requested) and how a run that owes
// something before the program ends holds it (run_under_exit_request). The
// registry that takes the signal, cleans up and then requests the exit is
// workflow/process_registry.hpp.
//
//   a step that sees                     leaves through ExitRequest          its signal
//   the registry                         once the signal's clean-up is over  the registry's
//   only an exit token it was handed     once the token is requested         the program's registration's
//   (the program's, below the registry)  (the clean-up is over by then)      (0 for a token of its own)
//
// ExitRequest is no std::exception, so handlers of those let it pass to
// main(), which exits with exit_status().
#include <exception>
#include <functional>
#include <stop_token>

namespace rirorer::workflow {

class ProcessRegistry;

struct ExitRequest {
  int signal = 0;
  static constexpr int exit_status() { return 0; }
};

// Once the worker's exit is requested: waits for the signal's clean-up to
// end, then throws ExitRequest. Otherwise returns at once. Steps that do
// long work in pieces (runs, agent turns) call it between the pieces.
void leave_if_exit_requested(const ProcessRegistry& registry);
// Throws program_exit_request() once `exit_token` is requested.
void leave_if_exit_requested(const std::stop_token& exit_token);
// The exit request of the signal the program's registration took, for a
// step that saw the stop on the exit token it was handed.
ExitRequest program_exit_request();

// A run that owes something before the program may end on a signal (a
// task's one report), in the steps run_under_exit_request takes it through.
struct ExitRequestRun {
  // Makes what `run` needs; the caller keeps it.
  std::function<void()> build;
  // Takes a failure of `build` and may throw; returning ends the call
  // without a run. Unset, the failure leaves, as the signal's exit request
  // when the worker's exit was requested meanwhile.
  std::function<void(const std::exception_ptr& error)> on_build_failure;
  std::function<void()> run;
  // Called once `run` has ended, whatever ended it; may be unset.
  std::function<void()> after_run;
};

// Holds an ExitRequestScope of `registry` throughout, so that a signal
// meanwhile leaves through ExitRequest on this thread instead of ending the
// program: builds; then, unless the exit was requested while it built, runs;
// calls after_run; leaves if the exit was requested by then. Returns false
// when the build failed and on_build_failure returned.
bool run_under_exit_request(ProcessRegistry& registry, const ExitRequestRun& steps);

}  // namespace rirorer::workflow
