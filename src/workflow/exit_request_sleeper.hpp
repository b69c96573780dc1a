#pragma once
// A pause that a signal cuts short. Long waits inside a node (the test run's
// status polls) use it, so that a stop of the worker does not wait them out
// after the registry's clean-up: once the registry's exit token is
// requested, the pause ends and leaves through ExitRequest, the way the
// task loop leaves between two nodes.
//
//   pause                                  | sleep(d)
//   ---------------------------------------|--------------------------------------------------
//   exit requested before or during it     | throws ExitRequest once the signal's clean-up is over
//   otherwise                              | returns after d
//
// Without an inner sleeper the pause is a real wait on the exit token; with
// one (tests) the inner sleeper passes the time and the request is looked at
// before and after it.
#include <memory>

#include "support/core/clock.hpp"
#include "workflow/exit_request.hpp"

namespace rirorer::workflow {

class ProcessRegistry;

class ExitRequestSleeper final : public core::Sleeper {
 public:
  explicit ExitRequestSleeper(ProcessRegistry& registry, std::shared_ptr<core::Sleeper> inner = nullptr);
  void sleep(core::Seconds duration) override;

 private:
  ProcessRegistry& registry_;
  std::shared_ptr<core::Sleeper> inner_;
};

}  // namespace rirorer::workflow
