#include "helper/app_runner/webapp_runner.hpp"

#include <condition_variable>
#include <thread>

#include "helper/app_runner/http_probe.hpp"
#include "support/core/errors.hpp"
#include "helper/script_runner/script_runner.hpp"
#include "support/logging/logging.hpp"
#include "support/process/proc_info.hpp"
#include "utils/paths.hpp"
#include "utils/start_marker.hpp"

namespace rirorer::helper::app_runner {
namespace {

logging::Logger& root() { return logging::root_logger(); }

// The script runner as the registry sees it.
class RegisteredRunner final : public utils::RegisteredScriptRunner {
 public:
  explicit RegisteredRunner(std::shared_ptr<script_runner::ScriptRunner> runner) : runner_(std::move(runner)) {}
  std::string command() const override { return runner_->command(); }
  bool is_alive() const override { return runner_->is_alive(); }
  void stop() override { runner_->stop(); }
  void wait_finish() override { runner_->wait_finish(); }

 private:
  std::shared_ptr<script_runner::ScriptRunner> runner_;
};

}  // namespace

// One run of the script runner on a thread of its own; joined when it goes.
class WebAppRunner::ScriptThread final : public AppThread {
 public:
  explicit ScriptThread(std::shared_ptr<script_runner::ScriptRunner> runner)
      : thread_([this, runner = std::move(runner)] { body(*runner); }) {}
  ~ScriptThread() override { join(); }
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;

  bool is_alive() const override {
    std::lock_guard lock(mutex_);
    return !done_;
  }
  // True when the run ended within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return done_; });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void body(script_runner::ScriptRunner& runner) {
    try {
      runner.run();
    } catch (const std::exception& error) {
      // A start script that cannot be started shows as a probe that fails.
      root().error("Start script run failed: {}", error.what());
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: the thread starts once everything it uses is there
};

WebAppRunner::WebAppRunner(std::shared_ptr<script_runner::ScriptRunner> script_runner,
                           std::optional<std::string> webapp_address, WebAppRunnerSettings settings)
    : script_runner_(std::move(script_runner)),
      webapp_address_(std::move(webapp_address)),
      settings_(std::move(settings)),
      registered_runner_(std::make_shared<RegisteredRunner>(script_runner_)) {
  if (!settings_.http_client) throw core::InvalidValueError("The web application runner needs an HTTP client");
  // What the script starts stays this worker's, also a server it detaches:
  // the stops and the next start find it by this mark.
  script_runner_->set_child_variable(utils::START_MARKER_VARIABLE, utils::start_marker());
}

WebAppRunner::~WebAppRunner() {
  std::vector<std::shared_ptr<ScriptThread>> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(replaced_);
    if (thread_) threads.push_back(std::move(thread_));
  }
  bool any_alive = false;
  for (const auto& thread : threads) any_alive = any_alive || thread->is_alive();
  if (any_alive) script_runner_->stop();
  for (const auto& thread : threads) thread->join();
}

utils::ProcessRegistration& WebAppRunner::registration() const {
  return settings_.registration ? *settings_.registration : utils::program_process_registration();
}

std::optional<bool> WebAppRunner::run(bool /*first_run*/) {
  registration().register_script_runner(registered_runner_);
  // Both runs would share one script runner, which can end only its latest
  // child: a start that never answered would be left running for good.
  stop_live_run();
  // A stop of an earlier run would otherwise end this one at its runner's
  // next wake-up.
  script_runner_->clear_stop();
  auto thread = std::make_shared<ScriptThread>(script_runner_);
  std::vector<std::shared_ptr<ScriptThread>> finished;
  {
    std::lock_guard lock(mutex_);
    if (thread_) replaced_.push_back(std::move(thread_));
    thread_ = thread;
    std::erase_if(replaced_, [&](const std::shared_ptr<ScriptThread>& old) {
      if (old->is_alive()) return false;
      finished.push_back(old);
      return true;
    });
  }
  for (const auto& old : finished) old->join();
  register_processes();
  return true;
}

void WebAppRunner::register_processes() {
  // Asked at once: the child exists only once the new thread has spawned it.
  const std::optional<pid_t> pid = script_runner_->get_pid();
  if (!pid || *pid == 0) return;
  registration().register_child_pid(*pid);
  // A process that has vanished has no descendants listed: the walk ends.
  for (pid_t descendant : process::list_descendants(*pid)) registration().register_child_pid(descendant);
}

std::optional<bool> WebAppRunner::check_is_running() {
  auto& log = root();
  const auto thread = get_thread();
  if (!thread || !thread->is_alive()) {
    log.debug("Application has stopped running");
    return false;
  }
  if (!webapp_address_) {
    log.debug("webapp address: None is not reachable.");
    return false;
  }
  const ProbeAnswer answer = probe_address(*settings_.http_client, *webapp_address_, settings_.probe_timeout);
  if (!answer.status) {
    log.debug("webapp address: {} is not reachable.", *webapp_address_);
    return false;
  }
  if (*answer.status == 200) {
    log.debug("webapp address: {} is running and returned status 200.", *webapp_address_);
    return true;
  }
  log.debug("webapp address: {} is not running and returned status: {}.", *webapp_address_, *answer.status);
  return false;
}

void WebAppRunner::stop() {
  if (!stop_live_run()) root().info("App stopped");
}

bool WebAppRunner::stop_live_run() {
  std::shared_ptr<ScriptThread> thread;
  {
    std::lock_guard lock(mutex_);
    thread = thread_;
  }
  if (!thread || !thread->is_alive()) return false;
  auto& log = root();
  log.debug("Stopping webapp runner");
  script_runner_->stop();
  log.debug("Waiting up to 5 seconds for thread to finish");
  thread->wait_for(settings_.stop_wait);
  return true;
}

void WebAppRunner::cleanup() {
  root().debug("Cleaning up webapp runner");
  stop();
  registration().cleanup_all();
}

std::string WebAppRunner::get_output() {
  const auto& path = script_runner_->get_log_file_path();
  if (!path || path->empty()) return "";
  return utils::get_log_file_end(*path, utils::LOG_END_BYTES);
}

std::string WebAppRunner::get_name() const { return webapp_address_.value_or("None"); }

std::shared_ptr<const AppThread> WebAppRunner::get_thread() const {
  std::lock_guard lock(mutex_);
  return thread_;
}

}  // namespace rirorer::helper::app_runner
