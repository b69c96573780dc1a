#pragma once
// The middleware around every graph node the operator sees on the platform,
// and the shipping of the node's operator-facing log lines to its phase.
//
//   auto middleware = bind_phase_update_middleware(api);        // once per task
//   PhaseUpdateMiddlewareFunc<RunTestCasesState> wrap = middleware;
//   graph.add_node("start_app", wrap("Start Application", start_app_node));
//
// One run of a wrapped node:
//   1. a task the platform reports stopped (TERMINATED, USER_INTERRUPTED,
//      FAILURE) throws StopExecutionException before anything else;
//   2. a phase named after the node is created;
//   3. the node runs while every *_UI line of the package's loggers, from
//      any thread, is posted (redacted) to the phase in batches;
//   4. the phase gets a last line and "SUCCESS" or "FAILURE" (the node threw,
//      or its updates carry a critical failure); the node's error is then
//      rethrown, the same object.
// Platform calls around the node are best effort (failures are warnings).
// Without a task id or a phase id nothing is sent for the phase.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/clock.hpp"
#include "support/graph/graph.hpp"
#include "support/graph/state_json.hpp"
#include "support/logging/logging.hpp"
#include "workflow/middleware/task_status_check.hpp"
#include "support/core/wait_clock.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::middleware {

using services::quorvelta::PhaseLogEntry;
using services::quorvelta::QuorveltaApiService;

// ---- phase log shipping ---------------------------------------------------------------------

inline constexpr std::size_t DEFAULT_FLUSH_THRESHOLD = 100;
inline constexpr core::Seconds DEFAULT_FLUSH_INTERVAL{10.0};
// flush() waits at most this long for the queue to drain.
inline constexpr core::Seconds FLUSH_TIMEOUT{5.0};
// close() waits at most this long for the sender thread to end.
inline constexpr core::Seconds CLOSE_TIMEOUT{3.0};
// The idle sender re-tests the interval this often.
inline constexpr core::Seconds SENDER_POLL_INTERVAL{0.1};
// The logger every module logger of the worker descends from.
inline constexpr std::string_view PACKAGE_ROOT_LOGGER = "rirorer";
// With a local "YYYY-MM-DD HH:MM:SS,mmm" time.
inline constexpr std::string_view PHASE_LOG_FORMAT = "%(asctime)s - %(levelname)s - %(message)s";

// The level names whose records reach the platform.
bool is_ui_level_name(std::string_view levelname);

// Local date and time "YYYY-MM-DDTHH:MM:SS", then "." and six digits of
// microseconds unless they are 0; no zone designator.
std::string local_isoformat(std::chrono::system_clock::time_point when);

// A logging handler that queues the UI-level lines of one phase; its sender
// thread posts them in batches of `flush_threshold` lines, or what it holds
// once `flush_interval` has passed since the previous send. The sender
// shares ownership of the queue and the client, so one that close() gives up
// on (a slow platform) finishes on live data and ends on its own.
class BatchingAPILogHandler : public logging::Handler {
 public:
  // Starts the sender thread. `clock` times the interval and the flush and
  // close deadlines; null: the real monotonic clock.
  BatchingAPILogHandler(std::shared_ptr<QuorveltaApiService> api_service, std::string task_id,
                        std::optional<std::string> phase_id, std::size_t flush_threshold = DEFAULT_FLUSH_THRESHOLD,
                        core::Seconds flush_interval = DEFAULT_FLUSH_INTERVAL,
                        std::shared_ptr<core::WaitClock> clock = nullptr);
  // Never blocks: a sender still running is told to stop and left to end.
  ~BatchingAPILogHandler() override;
  BatchingAPILogHandler(const BatchingAPILogHandler&) = delete;
  BatchingAPILogHandler& operator=(const BatchingAPILogHandler&) = delete;

  const std::string& task_id() const;
  const std::optional<std::string>& phase_id() const;
  std::size_t flush_threshold() const;
  core::Seconds flush_interval() const;

  // Drops every later record; lines already queued are still sent.
  void stop_logging();
  // Has the sender send what it holds and waits at most FLUSH_TIMEOUT for
  // the queue to drain; nothing once closing.
  void flush();
  // flush(), stop the sender and wait at most CLOSE_TIMEOUT (then a WARNING,
  // and the sender is left to finish). Once only.
  void close() override;

  // One queued line as a phase log entry: "<time> - rest" gives "rest" and
  // the time in ISO form; any other line (several lines among them) or a
  // time out of range gives the whole line with a null time. Never throws.
  static PhaseLogEntry parse_log_message(std::string_view log_msg);

 protected:
  void emit(const logging::LogRecord& record) override;

 private:
  struct Core;
  static void log_sender(std::shared_ptr<Core> core, core::WaitClock::time_point started);
  static void send_batch(Core& core, const std::vector<std::string>& batch);

  std::shared_ptr<Core> core_;
  std::thread sender_thread_;
};

// Formats records as the lines the phase log receives, with the secret
// redaction of the run's log file.
std::shared_ptr<const logging::Formatter> phase_log_formatter();

// While it lives, a BatchingAPILogHandler for the phase is attached to the
// package's root logger at level DEBUG; leaving detaches, restores the level
// and closes the handler (which flushes).
class LogCaptureGuard {
 public:
  LogCaptureGuard(std::shared_ptr<QuorveltaApiService> api_service, std::string task_id,
                  std::optional<std::string> phase_id, std::shared_ptr<core::WaitClock> clock = nullptr);
  ~LogCaptureGuard();
  LogCaptureGuard(LogCaptureGuard&& other) noexcept;
  LogCaptureGuard& operator=(LogCaptureGuard&&) = delete;
  LogCaptureGuard(const LogCaptureGuard&) = delete;
  LogCaptureGuard& operator=(const LogCaptureGuard&) = delete;

  BatchingAPILogHandler& handler() const { return *handler_; }

 private:
  std::shared_ptr<BatchingAPILogHandler> handler_;
  int previous_level_ = logging::NOTSET;
};

// The scoped capture of one node run:
//   { auto capture = capture_logs_to_api(api, task_id, phase_id); run(); }
[[nodiscard]] LogCaptureGuard capture_logs_to_api(std::shared_ptr<QuorveltaApiService> api_service,
                                                  std::string task_id, std::optional<std::string> phase_id,
                                                  std::shared_ptr<core::WaitClock> clock = nullptr);

// ---- phase update middleware ----------------------------------------------------------------

// A node as a plain callable from the state to its updates.
template <graph::GraphState S>
using NodeFn = std::function<S(const S&)>;

// What the middleware accepts as a node: a node object (run through
// invoke(state) with the state alone) or a callable.
template <graph::GraphState S>
using NodeOrAction = std::variant<std::shared_ptr<graph::Node<S>>, NodeFn<S>>;

// The bound middleware as graph builders receive it: (phase name, node) to
// the wrapped node; tests of graph builders put a recording callable there.
template <graph::GraphState S>
using PhaseUpdateMiddlewareFunc = std::function<NodeFn<S>(const std::string&, NodeOrAction<S>)>;

// Time sources of the middleware; tests inject their own.
struct PhaseMiddlewareOptions {
  // The time of a phase's last line; null: the system clock.
  std::shared_ptr<const core::Clock> clock;
  // The log sender's interval and the flush and close deadlines; null: real time.
  std::shared_ptr<core::WaitClock> wait_clock;
};

namespace detail {

logging::Logger& middleware_logger();

template <graph::GraphState S>
std::optional<std::string> task_id_of(const S& state) {
  if constexpr (requires { state.rirorer_task; }) {
    if (state.rirorer_task && *state.rirorer_task) return (**state.rirorer_task).id;
  }
  return std::nullopt;
}

// The task as the platform has it now, for the stop check; absent (after a
// warning where due) when there is no id or the platform cannot tell.
std::optional<data::RirorerTask> fetch_task_for_status_check(QuorveltaApiService& api_service,
                                                             const std::optional<std::string>& rirorer_task_id);

// The platform side of one wrapped node run: the phase, the capture of its
// lines and its closing. Knows nothing of the graph state.
class PhaseRun {
 public:
  PhaseRun(std::shared_ptr<QuorveltaApiService> api_service, std::string node_name,
           std::optional<std::string> task_id, const PhaseMiddlewareOptions& options);

  // Creates the phase; a failure is logged and leaves the phase id absent.
  void open();
  // The capture of the node's lines; nothing when there is no phase to ship to.
  std::optional<LogCaptureGuard> capture() const;
  // A last line naming the node and the error, and "FAILURE".
  void close_after_error(std::string_view error_text) const;
  // Success, or the failure of a critical-failure reason (logged at ERROR).
  void close_after_result(const std::optional<std::string>& critical_failure) const;

  const std::optional<std::string>& phase_id() const { return phase_id_; }

 private:
  // Sends the last line, then the status; an error is logged as a warning
  // and skips what is left.
  void send_last_line_and_status(const std::string& message, const std::string& status,
                                 std::chrono::system_clock::time_point now, bool after_error) const;

  std::shared_ptr<QuorveltaApiService> api_service_;
  std::string node_name_;
  std::optional<std::string> task_id_;
  std::shared_ptr<const core::Clock> clock_;
  std::shared_ptr<core::WaitClock> wait_clock_;
  std::optional<std::string> phase_id_;
};

std::string error_text(const std::exception_ptr& error);

// A TRACE line showing the node's updates, secret keys' values masked.
void trace_result(const core::Json& result);

}  // namespace detail

// Throws the stop exception when the platform reports the task stopped. No
// task id or a fetch that throws: a WARNING and no check; no task: no check.
template <graph::GraphState S>
void check_task_status_before_execution(QuorveltaApiService& api_service, std::string_view node_name,
                                        const std::optional<std::string>& rirorer_task_id, const S& state) {
  std::optional<data::RirorerTask> task = detail::fetch_task_for_status_check(api_service, rirorer_task_id);
  if (task) check_and_raise_stop_execution(&*task, node_name, state);
}

// A node wrapped by the phase middleware: a callable from the state to the
// node's updates. Keeps nothing from one call to the next.
template <graph::GraphState S>
class PhaseUpdateNode {
 public:
  PhaseUpdateNode(std::string node_name, NodeOrAction<S> node, std::shared_ptr<QuorveltaApiService> api_service,
                  PhaseMiddlewareOptions options = {})
      : node_name_(std::move(node_name)),
        node_(std::move(node)),
        api_service_(std::move(api_service)),
        options_(std::move(options)) {}

  S operator()(const S& state) const {
    logging::Logger& log = detail::middleware_logger();
    std::optional<std::string> task_id = detail::task_id_of(state);
    check_task_status_before_execution(*api_service_, node_name_, task_id, state);

    detail::PhaseRun phase(api_service_, node_name_, task_id, options_);
    phase.open();
    std::exception_ptr error;
    std::optional<S> result;
    {
      std::optional<LogCaptureGuard> capture = phase.capture();
      try {
        log.debug_ui("Starting execution of {}", node_name_);
        result.emplace(run_node(state));
        log.info("Successfully completed {}", node_name_);
      } catch (const std::exception&) {
        log.error("Exception in node {}", node_name_);
        error = std::current_exception();
      }
    }  // the capture ends here: its lines go out before the last line
    if (error) {
      phase.close_after_error(detail::error_text(error));
      std::rethrow_exception(error);
    }
    phase.close_after_result(state::get_critical_failure(*result));
    if (log.is_enabled_for(logging::TRACE)) detail::trace_result(graph::to_json(*result));
    return std::move(*result);
  }

  // Runs the node once, without the middleware.
  S run_node(const S& state) const {
    if (const auto* object = std::get_if<std::shared_ptr<graph::Node<S>>>(&node_)) return (*object)->invoke(state);
    return std::get<NodeFn<S>>(node_)(state);
  }

  const std::string& node_name() const { return node_name_; }
  const NodeOrAction<S>& node() const { return node_; }

 private:
  std::string node_name_;
  NodeOrAction<S> node_;
  std::shared_ptr<QuorveltaApiService> api_service_;
  PhaseMiddlewareOptions options_;
};

// Wraps one node; nothing is sent to the platform until the wrapped node runs.
template <graph::GraphState S>
NodeFn<S> phase_update_middleware(std::string node_name, NodeOrAction<S> node_callable,
                                  std::shared_ptr<QuorveltaApiService> api_service,
                                  PhaseMiddlewareOptions options = {}) {
  return PhaseUpdateNode<S>(std::move(node_name), std::move(node_callable), std::move(api_service),
                            std::move(options));
}

// The wrapped node's middleware when `node` came from phase_update_middleware, else null.
template <graph::GraphState S>
const PhaseUpdateNode<S>* phase_update_node_of(const NodeFn<S>& node) {
  return node.template target<PhaseUpdateNode<S>>();
}

// The middleware bound to one task's platform client.
class PhaseUpdateMiddleware {
 public:
  explicit PhaseUpdateMiddleware(std::shared_ptr<QuorveltaApiService> api_service,
                                 PhaseMiddlewareOptions options = {})
      : api_service_(std::move(api_service)), options_(std::move(options)) {}

  template <graph::GraphState S>
  NodeFn<S> operator()(const std::string& node_name, NodeOrAction<S> node_callable) const {
    return phase_update_middleware<S>(node_name, std::move(node_callable), api_service_, options_);
  }

  // The bound middleware for graphs over S.
  template <graph::GraphState S>
  PhaseUpdateMiddlewareFunc<S> for_state() const {
    return [self = *this](const std::string& node_name, NodeOrAction<S> node_callable) {
      return self.template operator()<S>(node_name, std::move(node_callable));
    };
  }
  const std::shared_ptr<QuorveltaApiService>& api_service() const { return api_service_; }

 private:
  std::shared_ptr<QuorveltaApiService> api_service_;
  PhaseMiddlewareOptions options_;
};

PhaseUpdateMiddleware bind_phase_update_middleware(std::shared_ptr<QuorveltaApiService> api_service,
                                                   PhaseMiddlewareOptions options = {});

}  // namespace rirorer::workflow::middleware
