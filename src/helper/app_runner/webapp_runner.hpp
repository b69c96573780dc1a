#pragma once
// The application runner of start-script mode: runs the project's start
// script through a ScriptRunner on a thread of its own, under this worker's
// start marker (utils/start_marker.hpp), registers the script runner and
// the script's processes with the process registry, and asks the
// application's web address whether it is up. It never waits for the
// application; the manager does.
//
//   run(first_run)     registers the script runner, stops a run still
//                      alive (as stop() does), starts a new thread
//                      running it, registers the child's id and its
//                      descendants when the child is there yet; true
//   check_is_running   thread not alive -> false, no request; a GET with a
//                      5-second time-out: exactly 200 -> true; any other
//                      status -> false; a request failure -> false
//   stop()             thread alive: the script runner's stop, then up to
//                      5 seconds for the thread; else only an INFO line
//                      saying it stopped
//   cleanup()          stop, then the registry's cleanup_all (everything
//                      registered in the worker)
//   get_output()       the whole text of the script runner's log file
// Every line goes to the root logger at the plain levels.
//
// Threads: the runner owns every thread it starts. A thread replaced by a
// later run while still alive (its stop did not end it within the wait) is
// kept, and joined when the runner goes, after its script runner was
// stopped; no thread is destroyed joinable. The current thread is kept under
// a lock that is never held across a wait, so the registry's signal thread
// may stop the runner while the graph's thread probes it.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/app_runner.hpp"
#include "support/core/clock.hpp"
#include "utils/process_registration.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http
namespace rirorer::helper::script_runner {
class ScriptRunner;
}  // namespace rirorer::helper::script_runner

namespace rirorer::helper::app_runner {

struct WebAppRunnerSettings {
  utils::ProcessRegistration* registration = nullptr;  // the program's when null
  std::shared_ptr<http::HttpClient> http_client;       // the probe's; required
  // Bounds the probe, so that a server that accepts and never answers
  // cannot hold the start wait.
  core::Seconds probe_timeout{5.0};
  std::chrono::milliseconds stop_wait{std::chrono::seconds(5)};
};

class WebAppRunner final : public AppRunner {
 public:
  WebAppRunner(std::shared_ptr<script_runner::ScriptRunner> script_runner,
               std::optional<std::string> webapp_address, WebAppRunnerSettings settings = {});
  ~WebAppRunner() override;
  WebAppRunner(const WebAppRunner&) = delete;
  WebAppRunner& operator=(const WebAppRunner&) = delete;

  std::optional<bool> run(bool first_run) override;
  std::optional<bool> check_is_running() override;
  void stop() override;
  void cleanup() override;
  std::string get_output() override;
  // The web address ("None" without one).
  std::string get_name() const override;
  std::shared_ptr<const AppThread> get_thread() const override;

  const std::shared_ptr<script_runner::ScriptRunner>& script_runner() const { return script_runner_; }
  const std::optional<std::string>& webapp_address() const { return webapp_address_; }

 private:
  class ScriptThread;
  utils::ProcessRegistration& registration() const;
  void register_processes();
  // stop() of a run whose thread is alive; false, with nothing done, without one.
  bool stop_live_run();

  std::shared_ptr<script_runner::ScriptRunner> script_runner_;
  std::optional<std::string> webapp_address_;
  WebAppRunnerSettings settings_;
  // The one registration of the script runner (the registry keeps each object once).
  std::shared_ptr<utils::RegisteredScriptRunner> registered_runner_;
  mutable std::mutex mutex_;  // guards the two below
  std::shared_ptr<ScriptThread> thread_;
  std::vector<std::shared_ptr<ScriptThread>> replaced_;
};

}  // namespace rirorer::helper::app_runner
