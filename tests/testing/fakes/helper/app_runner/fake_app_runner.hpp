#pragma once
// An application runner and its factory that record what they are asked,
// in one shared list ("build", "run(true)", "stop", "cleanup", ...), and
// fail where told.
//
//   auto factory = std::make_shared<FakeAppRunnerFactory>();
//   factory->fail_run = "Failed to start application: app";
//   ... project.start_app() ...
//   EXPECT_THAT(factory->calls, ElementsAre("build", "run(true)"));
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/app_runner_manager.hpp"

namespace rirorer::testing {

class FakeAppRunnerFactory;

class FakeAppRunner : public helper::app_runner::AppRunnerManager {
 public:
  explicit FakeAppRunner(FakeAppRunnerFactory& factory, int number) : factory_(factory), number_(number) {}
  int number() const { return number_; }  // 1 for the first runner the factory built
  bool errors = false;

  bool has_errors() const override { return errors; }
  void run(bool first_run) override;
  void stop() override;
  void cleanup() override;
  std::vector<std::string> get_containers_names() override;
  bool get_pelverin_created() override;
  std::string get_output() override;

 private:
  FakeAppRunnerFactory& factory_;
  int number_;
};

class FakeAppRunnerFactory : public helper::app_runner::AppRunnerManagerFactory {
 public:
  std::vector<std::string> calls;
  std::optional<std::string> entry_point = "http://localhost:3000";
  std::optional<std::string> fail_build;  // messages of a runtime_error
  std::optional<std::string> fail_run;
  bool fail_run_port_held = false;  // fail_run's message as a HeldPortError: the start refused for a held port
  std::optional<std::string> fail_stop;
  std::optional<std::string> fail_cleanup;
  std::vector<std::string> containers = {"app-web-1"};
  bool pelverin_created = true;  // whether the runners made the agent's work folder
  std::shared_ptr<FakeAppRunner> last;  // the runner built last

  helper::app_runner::AppRunnerBuild build_app_run_manager() override;

 private:
  int built_ = 0;
};

}  // namespace rirorer::testing
