#include "helper/app_runner/app_runner_manager.hpp"

#include "support/core/errors.hpp"

namespace rirorer::helper::app_runner {
namespace {

class UnbuiltAppRunnerManager final : public AppRunnerManager {
 public:
  bool has_errors() const override { return false; }
  void run(bool) override { throw core::NotImplementedError(APP_RUNNER_NOT_BUILT_MESSAGE); }
  void stop() override { throw core::NotImplementedError(APP_RUNNER_NOT_BUILT_MESSAGE); }
  void cleanup() override { throw core::NotImplementedError(APP_RUNNER_NOT_BUILT_MESSAGE); }
  std::vector<std::string> get_containers_names() override { return {}; }
  bool get_pelverin_created() override { return false; }
  std::string get_output() override { return ""; }
};

class UnbuiltAppRunnerManagerFactory final : public AppRunnerManagerFactory {
 public:
  explicit UnbuiltAppRunnerManagerFactory(std::optional<std::string> entry_point)
      : entry_point_(std::move(entry_point)) {}
  AppRunnerBuild build_app_run_manager() override {
    return {std::make_shared<UnbuiltAppRunnerManager>(), entry_point_};
  }

 private:
  std::optional<std::string> entry_point_;
};

}  // namespace

std::shared_ptr<AppRunnerManagerFactory> make_unbuilt_app_runner_manager_factory(
    std::optional<std::string> entry_point) {
  return std::make_shared<UnbuiltAppRunnerManagerFactory>(std::move(entry_point));
}

}  // namespace rirorer::helper::app_runner
