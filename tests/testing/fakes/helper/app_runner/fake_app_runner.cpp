/*
 * Runners log into the list of the factory that built them and read its public fields at each
 * call, so a test can script a runner after it was built. Building, run, stop and cleanup are
 * logged before they may throw, so failed attempts show too. A runner holds a plain reference, so
 * the factory must outlive it.
 */
#include "testing/fakes/helper/app_runner/fake_app_runner.hpp"

#include <stdexcept>

namespace rirorer::testing {

void FakeAppRunner::run(bool first_run) {
  factory_.calls.push_back(first_run ? "run(true)" : "run(false)");
  // Tested before the plain failure, which would otherwise win; the flag has no effect while
  // fail_run is empty.
  if (factory_.fail_run && factory_.fail_run_port_held) throw helper::app_runner::HeldPortError(*factory_.fail_run);
  if (factory_.fail_run) throw std::runtime_error(*factory_.fail_run);
}

void FakeAppRunner::stop() {
  factory_.calls.push_back("stop");
  if (factory_.fail_stop) throw std::runtime_error(*factory_.fail_stop);
}

void FakeAppRunner::cleanup() {
  factory_.calls.push_back("cleanup");
  if (factory_.fail_cleanup) throw std::runtime_error(*factory_.fail_cleanup);
}

std::vector<std::string> FakeAppRunner::get_containers_names() { return factory_.containers; }

bool FakeAppRunner::get_pelverin_created() { return factory_.pelverin_created; }

std::string FakeAppRunner::get_output() { return "output of runner " + std::to_string(number_); }

helper::app_runner::AppRunnerBuild FakeAppRunnerFactory::build_app_run_manager() {
  calls.push_back("build");
  if (fail_build) throw std::runtime_error(*fail_build);
  // A build that throws above uses up no number and leaves `last` as it was.
  last = std::make_shared<FakeAppRunner>(*this, ++built_);
  return {last, entry_point};
}

}  // namespace rirorer::testing
