#include "workflow/exit_request.hpp"

#include "utils/process_registration.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow {

void leave_if_exit_requested(const ProcessRegistry& registry) {
  if (!registry.exit_requested()) return;
  // The signal's clean-up may still be ending children; leaving before it
  // is over could end the program under it.
  registry.wait_for_exit_token();
  registry.throw_if_exit_requested();
}

void leave_if_exit_requested(const std::stop_token& exit_token) {
  if (exit_token.stop_requested()) throw program_exit_request();
}

ExitRequest program_exit_request() {
  return ExitRequest{utils::program_process_registration().exit_signal().value_or(0)};
}

bool run_under_exit_request(ProcessRegistry& registry, const ExitRequestRun& steps) {
  ExitRequestScope exit_scope(registry, [](int) {});
  try {
    steps.build();
  } catch (...) {
    if (steps.on_build_failure) {
      steps.on_build_failure(std::current_exception());
      return false;
    }
    // The signal's clean-up may be what ended the build: then the run
    // leaves as the signal's.
    leave_if_exit_requested(registry);
    throw;
  }
  std::exception_ptr leaving;  // what leaves the call once after_run is done
  try {
    // A signal while it was built: nothing runs.
    leave_if_exit_requested(registry);
    steps.run();
  } catch (...) {
    // The exit request, or whatever else `run` let pass: what is owed
    // still comes first.
    leaving = std::current_exception();
  }
  if (steps.after_run) steps.after_run();
  if (leaving) std::rethrow_exception(leaving);
  // A signal handed to the scope as the run ended: the program ends now,
  // once the signal's clean-up is over.
  leave_if_exit_requested(registry);
  return true;
}

}  // namespace rirorer::workflow
